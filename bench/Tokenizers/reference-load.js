// Load time of tokenizer.json files with the reference library (the Hugging Face tokenizers
// library through its Node.js binding, npm package "tokenizers"). Each file is loaded REPETITIONS
// times in this process, as TokenizersBench does; prints one JSON line per file with the least
// and the median time in milliseconds.
//   node reference-load.js REPETITIONS FILE...      (NODE_PATH: the folder holding the package)
'use strict';
const { Tokenizer } = require('tokenizers');

const repetitions = Number(process.argv[2]);
for (const file of process.argv.slice(3)) {
  const times = [];
  for (let i = 0; i < repetitions; ++i) {
    const start = process.hrtime.bigint();
    Tokenizer.fromFile(file);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ file, min_ms: times[0], median_ms: times[Math.floor(times.length / 2)] }));
}
