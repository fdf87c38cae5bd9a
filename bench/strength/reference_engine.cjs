// Runs the reference engine of the strength benchmark in Node as a plain
// text program: commands on standard input, one a line, and the engine's
// answers on standard output. The engine is built to run in a page's
// worker, so its message functions are supplied here.
"use strict";
const path = require("path");
const readline = require("readline");

globalThis.postMessage = (text) => process.stdout.write(String(text) + "\n");
// Node has fetch, which cannot read a local file: without it the engine
// reads its compiled part from the disk.
delete globalThis.fetch;
// It finds its compiled part by a bare name, from the working directory.
const home = path.join(__dirname, "node_modules", "stockfish.js");
process.chdir(home);
require(path.join(home, "stockfish.wasm.js"));

const input = readline.createInterface({ input: process.stdin });
input.on("line", (line) => {
  if (line.trim() === "quit") process.exit(0);
  globalThis.onmessage({ data: line });
});
input.on("close", () => process.exit(0));
