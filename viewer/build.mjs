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
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, text);
