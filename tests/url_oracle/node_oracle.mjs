#!/usr/bin/env node
// The URL policy against Node's WHATWG URL parser (see oracle.mjs).
//
//   node node_oracle.mjs <url-verdict> [--seed N] [--count N]
//
// Exit status 0 only if url-verdict answered every serialized URL as expected.
import { compareWithHost, generateInputs, partsOf, summarize } from './oracle.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at < 0 ? fallback : Number(argv[at + 1]);
};
const program = argv[0];
if (!program || program.startsWith('--')) {
  console.error('usage: node node_oracle.mjs <url-verdict> [--seed N] [--count N]');
  process.exit(2);
}

const parsed = generateInputs(option('--seed', 20240601), option('--count', 20000)).map((input) => {
  try {
    return { input, parts: partsOf(new URL(input)) };
  } catch (_) {
    return { input, parts: null };
  }
});
const result = compareWithHost(program, parsed);
const { ok, line } = summarize(result);
console.log(`Node ${process.version} URL: ${line}`);
for (const w of (result.wrong || []).slice(0, 20)) console.log(JSON.stringify(w));
process.exit(ok ? 0 : 1);
