# Points Debian's mhchem module at the KaTeX module beside it.
file(READ ${IN} text)
string(REGEX REPLACE "^import katex from '[^']*';" "import katex from './katex.mjs';" text "${text}")
file(WRITE ${OUT} "${text}")
