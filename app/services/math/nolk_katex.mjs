// The one entry the formula library calls: KaTeX with mhchem, inline style,
// HTML only, and a parse error reported with its position.
import katex from "./katex.mjs";
import "./mhchem.mjs";

export function render(tex) {
    try {
        const html = katex.renderToString(tex, {
            output: "html",
            displayMode: false,
            throwOnError: true,
            strict: "ignore",
            trust: false,
            maxExpand: 1000,
            maxSize: 100,
        });
        return { html: html };
    } catch (e) {
        if (e instanceof katex.ParseError)
            return { parseError: e.rawMessage || String(e.message), position: typeof e.position === "number" ? e.position : -1 };
        return { failed: String(e) };
    }
}
