// The page that dla --view writes, in a real browser: it loads from a file:// address with every
// request refused, shows the cluster, grows with its slider, and hands its view back as the
// scene's camera, which POV-Ray renders as the same picture.
//
// DLA_BINARY names the program; POV-Ray is found on the PATH.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, openPage, screenshot } from './browser.mjs';
import { count, foreground, intersectionOverUnion, mirrored, readPng } from './png.mjs';
import { colourFor } from '../src/colouring.js';

const dla = process.env.DLA_BINARY;
const blue = [0, 0, 255];  // the fixture's background
const size = { width: 640, height: 480 };
const haveRenderer = spawnSync('povray', ['--version']).error === undefined;
if (!haveRenderer && process.env.DLA_REQUIRE_POVRAY) throw new Error('POV-Ray (povray) is needed and not installed');

let work, browser;

function runDla(varfile, ...options) {
  execFileSync(dla, ['-q', ...options, varfile], { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
}

function render(scene) {
  const image = scene.replace(/\.pov$/, '.png');
  execFileSync('povray', [`+I${scene}`, `+O${image}`, `+W${size.width}`, `+H${size.height}`, '-D', '-V', '+FN'], {
    cwd: work,
    stdio: 'ignore',
  });
  return readPng(join(work, image));
}

// The particles of a CSV points file: id, x, y, z.
function pointRows(file) {
  return readFileSync(file, 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((line) => line.split(','))
    .map(([id, , x, y, z]) => ({ id: Number(id), x: Number(x), y: Number(y), z: Number(z) }));
}

// Where POV-Ray's default camera puts a point: its direction of length 1, up 1 and right 1.33,
// left-handed, the sky +y.
function project(camera, focus, [x, y, z]) {
  const sub = (a, b) => a.map((v, i) => v - b[i]);
  const dot = (a, b) => a.reduce((s, v, i) => s + v * b[i], 0);
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const unit = (a) => a.map((v) => v / Math.sqrt(dot(a, a)));
  const d = unit(sub(focus, camera));
  const right = unit(cross([0, 1, 0], d));
  const up = cross(d, right);
  const v = sub([x, y, z], camera);
  const depth = dot(v, d);
  return {
    px: size.width / 2 + (dot(v, right) / depth / 1.33) * size.width,
    py: size.height / 2 - (dot(v, up) / depth) * size.height,
    depth,
  };
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'dla-view-'));
  copyFileSync(new URL('./cluster.dla', import.meta.url), join(work, 'cluster.dla'));
  runDla('cluster.dla', '--view', 'cluster.html', '--points', 'cluster.csv');
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('the page of a 2,000-particle run', () => {
  test('loads from the file system without a request or an error and shows the cluster where the camera puts it', async () => {
    const { page, context, problems } = await openPage(browser, join(work, 'cluster.html'));
    const shot = readPng(await screenshot(page));
    assert.deepEqual([shot.width, shot.height], [size.width, size.height]);
    const mask = foreground(shot, blue);
    assert.ok(count(mask) > 0.02 * mask.length, `only ${count(mask)} foreground pixels`);

    // Every foreground pixel lies within the particles' projected box, widened by a radius.
    let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity;
    for (const row of pointRows(join(work, 'cluster.csv'))) {
      const { px, py, depth } = project([-20, 10, -80], [6, 4, 0], [row.x, row.y, row.z]);
      const r = (0.5 / depth) * size.height + 2;
      left = Math.min(left, px - r), right = Math.max(right, px + r);
      top = Math.min(top, py - r), bottom = Math.max(bottom, py + r);
    }
    let outside = 0;
    for (let i = 0; i < mask.length; ++i) {
      const x = i % size.width, y = Math.floor(i / size.width);
      if (mask[i] && (x < left || x > right || y < top || y > bottom)) ++outside;
    }
    assert.equal(outside, 0, `${outside} foreground pixels outside x ${left}..${right}, y ${top}..${bottom}`);
    assert.equal(await page.locator('#status').textContent(), '2,001 particles');
    // The scene's camera holds the cluster: the page keeps it, and says nothing of framing.
    assert.equal(await page.locator('#framed').count(), 0);
    assert.equal(await page.locator('#camera-lines').textContent(), 'camera -20 10 -80\nfocus 6 4 0');
    assert.equal(await page.title(), 'cluster.pov \u2014 dla');
    // The plain colour is the scene's own (the fixture's spheres are White).
    await page.locator('#colour-mode').selectOption('plain');
    assert.equal(await page.locator('#legend').textContent(), 'every particle, as in the scene');
    assert.equal(await page.locator('#legend i').getAttribute('style'), 'background: rgb(255,255,255)');
    // Copying the lines shows a sign that it happened (or what to press where it cannot).
    await page.locator('#copy').click();
    await page.waitForFunction(() => document.getElementById('copied').textContent !== '', null, { timeout: 5000 });
    assert.match(await page.locator('#copied').textContent(), /copied|press Ctrl\+C/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a scene camera inside the cluster or cutting it off opens framed on the whole of it, and says so', async () => {
    const cases = [
      { camera: 'camera 1 0.5 -2', why: /stands inside the cluster/ },
      { camera: 'camera -2 1 -12', why: /cuts the cluster off on every side|has part of the cluster behind it/ },
    ];
    for (const [i, c] of cases.entries()) {
      runDla('cluster.dla', '--set', c.camera, '--set', 'focus 0 0 0', '-o', `cut${i}.pov`, '--view', `cut${i}.html`);
      const { page, context, problems } = await openPage(browser, join(work, `cut${i}.html`));
      assert.match(await page.locator('#framed').textContent(), c.why);
      // Framed: plenty of foreground, and none on the picture's edge.
      const shot = readPng(await screenshot(page));
      const mask = foreground(shot, blue);
      assert.ok(count(mask) > 0.05 * mask.length, `only ${count(mask)} foreground pixels`);
      let onEdge = 0;
      for (let k = 0; k < mask.length; ++k) {
        const x = k % shot.width, y = Math.floor(k / shot.width);
        if (mask[k] && (x < 2 || y < 2 || x >= shot.width - 2 || y >= shot.height - 2)) ++onEdge;
      }
      assert.equal(onEdge, 0, `${onEdge} foreground pixels on the edge for ${c.camera}`);
      assert.notEqual(await page.locator('#camera-lines').textContent(), `${c.camera}\nfocus 0 0 0`);
      await page.locator('#scene-camera').click();
      assert.equal(await page.locator('#camera-lines').textContent(), `${c.camera}\nfocus 0 0 0`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  test('the growth slider shows the first particles, as in the points file', async () => {
    const { page, context, problems } = await openPage(browser, join(work, 'cluster.html'));
    const whole = count(foreground(readPng(await screenshot(page)), blue));
    await page.locator('#growth').fill('200');
    const tenth = count(foreground(readPng(await screenshot(page)), blue));
    assert.ok(tenth < 0.4 * whole, `${tenth} foreground pixels at 10 %, ${whole} at 100 %`);

    assert.equal(await page.locator('#shown').textContent(), 'showing 200 of 2,001: ids 0 to 199');
    const shown = await page.evaluate(() => window.dlaView.shown());
    assert.equal(shown.count, 200);
    const rows = pointRows(join(work, 'cluster.csv')).slice(0, 200);
    assert.deepEqual(
      shown.positions,
      rows.flatMap((r) => [r.x, r.y, r.z].map(Math.fround)),
    );
    assert.deepEqual(problems, []);
    await context.close();
  });
  test('a page cut off inside its particles, as a stopped run leaves it, shows the whole ones', async () => {
    const page = readFileSync(join(work, 'cluster.html'), 'latin1');
    const start = page.indexOf('id="dla-particles">') + 'id="dla-particles">'.length;
    writeFileSync(join(work, 'stopped.html'), page.slice(0, start + 500 * 20 + 7), 'latin1');
    const { page: tab, context, problems } = await openPage(browser, join(work, 'stopped.html'));
    assert.equal(
      await tab.locator('#status').textContent(),
      'the run stopped early: 500 of 2,001 particles were made',
    );
    assert.equal(await tab.locator('#shown').textContent(), 'showing 500 of 500: ids 0 to 499');
    assert.ok(count(foreground(readPng(await screenshot(tab)), blue)) > 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// The contrast of two colours as the web's accessibility rules measure it: from 1 (none) to 21.
function contrast(a, b) {
  const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('every colour of arrival order stands out from a dark background, the first ones too', () => {
  const n = 101;
  const { colours } = colourFor('arrival', { count: n, positions: new Float32Array(3 * n), neighbours: new Int32Array(n) });
  const pageGrey = [0x20 / 255, 0x24 / 255, 0x2c / 255];
  const defaultScene = [0.05, 0.07, 0.12];  // default.dla's background
  for (let i = 0; i < n; ++i) {
    const c = Array.from(colours.subarray(3 * i, 3 * i + 3));
    for (const back of [pageGrey, defaultScene])
      assert.ok(contrast(c, back) >= 3, `particle ${i} of ${n}: ${c} against ${back}: ${contrast(c, back).toFixed(2)}`);
  }
});

test('a browser without WebGL is told so, and the page is not left blank', async () => {
  const plain = await launch(['--disable-3d-apis']);
  try {
    const { page, context, problems } = await openPage(plain, join(work, 'cluster.html'));
    assert.match(await page.locator('#no-webgl').textContent(), /cannot draw the cluster.*needs WebGL 2/);
    assert.ok(problems.some((p) => p.startsWith('page error:')), problems.join('\n'));
    assert.ok(problems.every((p) => !p.includes('request')), problems.join('\n'));
    await context.close();
  } finally {
    await plain.close();
  }
});

describe('the view as the scene\u2019s camera', { skip: !haveRenderer && 'POV-Ray (povray) is not installed' }, () => {
  test('at the scene\u2019s own camera, POV-Ray renders the silhouette on the screen, and a mirrored or rescaled one fails', async (t) => {
    const { page, context, problems } = await openPage(browser, join(work, 'cluster.html'));
    const onScreen = foreground(readPng(await screenshot(page)), blue);
    const rendered = foreground(render('cluster.pov'), blue);
    const iou = intersectionOverUnion(onScreen, rendered);
    assert.ok(iou >= 0.85, `intersection over union ${iou.toFixed(3)}`);

    // The check tells the faults it is there for.
    const mirroredIou = intersectionOverUnion(mirrored(onScreen, size.width), rendered);
    assert.ok(mirroredIou < 0.85, `mirrored: ${mirroredIou.toFixed(3)}`);
    t.diagnostic(`intersection over union ${iou.toFixed(3)}, mirrored ${mirroredIou.toFixed(3)}`);
    await page.evaluate(() => {
      window.dlaView.camera.fov *= 1.15;
      window.dlaView.camera.updateProjectionMatrix();
    });
    const wider = intersectionOverUnion(foreground(readPng(await screenshot(page)), blue), rendered);
    assert.ok(wider < 0.85, `a field of view 15 % wider: ${wider.toFixed(3)}`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('after an orbit with the mouse, the overrides and lines the panel shows render as the picture on the screen', async (t) => {
    const { page, context, problems } = await openPage(browser, join(work, 'cluster.html'));
    const box = await page.locator('canvas').boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 220, y - 90, { steps: 8 });
    await page.mouse.up();
    const lines = await page.locator('#camera-lines').textContent();
    assert.notEqual(lines, 'camera -20 10 -80\nfocus 6 4 0');
    assert.match(lines, /^camera \S+ \S+ \S+\nfocus 6 4 0$/);
    const onScreen = foreground(readPng(await screenshot(page)), blue);

    // The overrides the panel shows, as a shell would split them, and the lines appended to the
    // variable file, give the same scene.
    const overrides = (await page.locator('#camera-overrides').textContent()).match(/'[^']*'|\S+/g).map((w) => w.replace(/'/g, ''));
    assert.deepEqual(overrides, ['--set', lines.split('\n')[0], '--set', lines.split('\n')[1]]);
    runDla('cluster.dla', ...overrides, '-o', 'orbit.pov');
    copyFileSync(join(work, 'cluster.dla'), join(work, 'appended.dla'));
    appendFileSync(join(work, 'appended.dla'), `outfile appended.pov\n${lines}\n`);
    runDla('appended.dla');
    assert.ok(readFileSync(join(work, 'orbit.pov')).equals(readFileSync(join(work, 'appended.pov'))));
    const rendered = foreground(render('orbit.pov'), blue);
    const iou = intersectionOverUnion(onScreen, rendered);
    assert.ok(iou >= 0.85, `intersection over union ${iou.toFixed(3)} for\n${lines}`);
    t.diagnostic(`intersection over union ${iou.toFixed(3)} after the orbit`);
    const before = foreground(render('cluster.pov'), blue);
    assert.ok(intersectionOverUnion(onScreen, before) < 0.85, 'the orbit hardly moved the view');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
