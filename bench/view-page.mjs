// The figures of bench/view-page: for each size, a run of dla with --view, then the page in
// headless Chromium, turned about its focus one degree a frame.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openPage } from '../viewer/test/browser.mjs';

const dla = process.argv[2];
const sizes = [10000, 100000];
const frames = 30;
const work = mkdtempSync(join(tmpdir(), 'dla-view-bench-'));
const browser = await launch();
const rows = [];
try {
  for (const n of sizes) {
    writeFileSync(
      join(work, `run${n}.dla`),
      `randomize 11\ndo ${n}\nseed 0 0 0\ncamera 0 0 -200\nfocus 0 0 0\nbackground color_rgb<0,0,0.2>\n` +
        `outfile run${n}.pov\nrule 1 s 0.5 0 pigment{color_White}\n`,
    );
    execFileSync(dla, ['-q', '--view', `run${n}.html`, `run${n}.dla`], { cwd: work, stdio: 'inherit' });
    const bytes = statSync(join(work, `run${n}.html`)).size;
    const started = Date.now();
    const { page, context, problems } = await openPage(browser, join(work, `run${n}.html`));
    const load = Date.now() - started;
    const figures = await page.evaluate((count) => {
      const { camera, controls, renderer, draw, particles } = window.dlaView;
      const gl = renderer.getContext();
      const pixel = new Uint8Array(4);
      controls.autoRotate = false;
      window.dlaView.frameAll();
      const times = [];
      for (let i = 0; i <= count; ++i) {
        const t0 = performance.now();
        camera.position.sub(controls.target).applyAxisAngle({ x: 0, y: 1, z: 0, isVector3: true }, Math.PI / 180);
        camera.position.add(controls.target);
        controls.update();
        draw();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);  // waits for the frame
        if (i > 0) times.push(performance.now() - t0);  // the first frame warms up
      }
      times.sort((a, b) => a - b);
      return { particles: particles.count, median: times[times.length >> 1], worst: times[times.length - 1] };
    }, frames);
    const script = await page.evaluate(() => document.querySelector('script[type=module]').textContent.length);
    rows.push({ n, bytes, perParticle: (bytes - script) / figures.particles, load, ...figures, problems });
    await context.close();
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
console.log('| particles | page | bytes a particle beyond the script | load | orbit frame (median) | slowest frame |');
console.log('|---|---|---|---|---|---|');
for (const r of rows)
  console.log(
    `| ${r.particles.toLocaleString('en')} | ${(r.bytes / 1e6).toFixed(2)} MB | ${r.perParticle.toFixed(1)} | ` +
      `${(r.load / 1000).toFixed(1)} s | ${r.median.toFixed(0)} ms | ${r.worst.toFixed(0)} ms |` +
      (r.problems.length ? ` problems: ${r.problems.join('; ')}` : ''),
  );
