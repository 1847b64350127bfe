// Bundles the page's script with three.js into one file: node build.mjs OUT.js
import { build } from 'esbuild';

const out = process.argv[2] ?? 'dist/viewer.js';
const result = await build({
  entryPoints: [new URL('./src/main.js', import.meta.url).pathname],
  bundle: true,
  minify: true,
  format: 'esm',
  target: 'es2020',
  legalComments: 'eof',
  charset: 'ascii',
  write: false,
  logLevel: 'warning',
});
const text = result.outputFiles[0].text;
// The script goes inline into the page: it must not end its element early.
if (/<\/script|<!--|<script/i.test(text)) {
  console.error('build.mjs: the bundle holds "</script", "<script" or "<!--", which would break the page');
  process.exit(1);
}
const { writeFileSync, mkdirSync } = await import('node:fs');
const { dirname } = await import('node:path');
const { createHash } = await import('node:crypto');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, text);
// The page's policy names its one script by this hash (the base64 of its SHA-256), so that only
// that script runs: worked out here, where Node.js's crypto has it, rather than in the program.
writeFileSync(`${out}.sha256`, createHash('sha256').update(text, 'ascii').digest('base64'));
