// Renders one Mermaid source to a PNG data URL at a scale, in the theme's
// colours. The helper calls nolkRender and takes the answer with nolkTake once
// the console says it is done (runJavaScript does not wait for a promise).
'use strict';
(function () {
    const answers = new Map();

    function configFor(options) {
        const noMaxWidth = {useMaxWidth: false};
        return {
            startOnLoad: false,
            securityLevel: 'strict',
            htmlLabels: false,
            maxTextSize: options.maxLength,
            maxEdges: options.maxEdges,
            theme: 'base',
            darkMode: options.dark,
            fontFamily: options.font,
            themeVariables: Object.assign({fontFamily: options.font, darkMode: options.dark}, options.colors),
            flowchart: Object.assign({htmlLabels: false}, noMaxWidth),
            sequence: noMaxWidth, class: Object.assign({htmlLabels: false}, noMaxWidth), state: noMaxWidth,
            er: noMaxWidth, gantt: Object.assign({useWidth: options.ganttWidth}, noMaxWidth), pie: noMaxWidth, mindmap: noMaxWidth, timeline: noMaxWidth,
            journey: noMaxWidth, gitGraph: noMaxWidth, quadrantChart: noMaxWidth, requirement: noMaxWidth,
        };
    }

    // The drawing's size in CSS pixels, from its view box.
    function measure(svgText) {
        // Parsed as HTML, which takes what Mermaid writes (a bare <br>), and
        // written back as XML, which an SVG picture must be.
        const svg = new DOMParser().parseFromString(svgText, 'text/html').querySelector('svg');
        if (!svg)
            throw new Error('the diagram has no picture');
        const box = (svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
        let width = box.length === 4 ? box[2] : parseFloat(svg.getAttribute('width'));
        let height = box.length === 4 ? box[3] : parseFloat(svg.getAttribute('height'));
        if (!(width > 0) || !(height > 0))
            throw new Error('the diagram has no size');
        width = Math.ceil(width);
        height = Math.ceil(height);
        svg.setAttribute('width', String(width));
        svg.setAttribute('height', String(height));
        svg.style.maxWidth = '';
        return {svg: new XMLSerializer().serializeToString(svg), width, height};
    }

    function loadImage(svgText) {
        return new Promise((resolve, reject) => {
            const image = new Image();
            image.onload = () => resolve(image);
            image.onerror = () => reject(new Error('the diagram could not be drawn'));
            const bytes = new TextEncoder().encode(svgText);
            let binary = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            image.src = 'data:image/svg+xml;base64,' + btoa(binary);
        });
    }

    async function render(id, source, options) {
        mermaid.initialize(configFor(options));
        const element = 'nolk-diagram-' + id;
        try {
            const {svg} = await mermaid.render(element, source);
            const drawn = measure(svg);
            // A drawing past the largest picture is drawn at a smaller scale, down to a least one.
            const scale = Math.min(options.scale, options.maxPixels / drawn.width, options.maxPixels / drawn.height,
                Math.sqrt(options.maxArea / (drawn.width * drawn.height)));
            if (scale < options.minScale)
                return {ok: false, tooLarge: true, error: 'the diagram is too large to draw (' + drawn.width + ' x ' + drawn.height + ')'};
            const width = Math.min(options.maxPixels, Math.ceil(drawn.width * scale));
            const height = Math.min(options.maxPixels, Math.ceil(drawn.height * scale));
            const image = await loadImage(drawn.svg);
            const canvas = document.createElement('canvas');
            canvas.width = width;
            canvas.height = height;
            const context = canvas.getContext('2d');
            context.fillStyle = options.colors.background;
            context.fillRect(0, 0, width, height);
            context.drawImage(image, 0, 0, width, height);
            const url = canvas.toDataURL('image/png');
            return {ok: true, png: url.substring(url.indexOf(',') + 1), width: drawn.width, height: drawn.height, scale};
        } finally {
            // A failed render leaves its scratch elements behind.
            for (const name of [element, 'd' + element, 'i' + element]) {
                const left = document.getElementById(name);
                if (left)
                    left.remove();
            }
        }
    }

    window.nolkRender = function (id, source, options) {
        render(id, source, options)
            .then(answer => answers.set(id, answer))
            .catch(error => answers.set(id, {ok: false, error: String((error && error.message) || error)}))
            .finally(() => console.info('nolk-diagram-done ' + id));
        return true;
    };

    window.nolkTake = function (id) {
        const answer = answers.get(id);
        answers.delete(id);
        return JSON.stringify(answer || {ok: false, error: 'no answer'});
    };
})();
