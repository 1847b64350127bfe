// The page that dla --view writes: the run's particles, drawn as spheres that the
// mouse or a finger turns, with a growth slider, colour modes and the view as the scene's
// camera. Everything it shows is in the page itself: it fetches nothing.
import {
  Color,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Sphere,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { aspect, canvasAspect, cameraLines, toPage, verticalFovDegrees, viewProblem } from './scene_camera.js';
import { colourFor, modes } from './colouring.js';
import { decodeParticles } from './particles.js';
import { makeSpheres } from './spheres.js';
import { pageStyle } from './style.js';

const run = JSON.parse(document.getElementById('dla-run').textContent);
const particles = decodeParticles(document.getElementById('dla-particles')?.textContent ?? '');
const finished = document.getElementById('dla-end') !== null;
const radius = 0.5;  // particles touch at distance 1
document.title = run.scene ? `${run.scene} \u2014 dla` : 'dla';

const style = document.createElement('style');
style.textContent = pageStyle;
document.head.append(style);

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  e.append(...children);
  return e;
}

// The layout: the 4:3 picture on the stage, the panel beside it.
const stage = element('div', { id: 'stage' });
const panel = element('div', { id: 'panel' });
document.body.append(stage, panel);

let renderer;
try {
  renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
} catch (error) {
  // Without WebGL 2 nothing can be drawn: say so, rather than leave the page blank.
  panel.append(
    element('h1', {}, run.scene ? `dla: ${run.scene}` : 'dla'),
    element('p', { id: 'no-webgl', class: 'note' },
      `This browser cannot draw the cluster (${error.message}): the page needs WebGL 2. Turn on ` +
      'graphics acceleration, or open the page in another browser.'),
  );
  document.body.dataset.ready = 'true';
  throw error;
}
renderer.setPixelRatio(window.devicePixelRatio || 1);
renderer.outputColorSpace = SRGBColorSpace;
stage.append(renderer.domElement);

const scene = new Scene();
const background = run.background ? new Color().setRGB(...run.background, SRGBColorSpace) : new Color(0x20242c);
scene.background = background;

const camera = new PerspectiveCamera(verticalFovDegrees, aspect, 0.05, 1e6);
camera.position.copy(toPage(run.camera));
const controls = new OrbitControls(camera, renderer.domElement);
controls.target.copy(toPage(run.focus));
camera.lookAt(controls.target);
controls.update();

const centres = new Float32Array(particles.count * 3);
for (let i = 0; i < particles.count; ++i) {
  centres[3 * i] = particles.positions[3 * i];
  centres[3 * i + 1] = particles.positions[3 * i + 1];
  centres[3 * i + 2] = -particles.positions[3 * i + 2];
}
const spheres = makeSpheres(centres, radius);
scene.add(spheres.mesh);
const lightAt = toPage(run.light);

// Drawn when something changed, once a frame at most.
let frameWanted = false;
function draw() {
  frameWanted = false;
  camera.updateMatrixWorld();
  spheres.placeLight(lightAt, camera);
  renderer.render(scene, camera);
}
function redraw() {
  if (!frameWanted) {
    frameWanted = true;
    requestAnimationFrame(draw);
  }
}

function fitCanvas() {
  const w = stage.clientWidth, h = stage.clientHeight;
  const height = Math.max(1, Math.floor(Math.min(h, w / canvasAspect)));
  renderer.setSize(Math.round(height * canvasAspect), height);
  draw();
}
new ResizeObserver(fitCanvas).observe(stage);

// --- the panel
const title = element('h1', {}, run.scene ? `dla: ${run.scene}` : 'dla');
const status = element('p', { id: 'status' });
panel.append(title, status);

const modeSelect = element('select', { id: 'colour-mode' });
for (const [value, label] of Object.entries(modes)) modeSelect.append(element('option', { value }, label));
const legend = element('div', { id: 'legend' });
panel.append(element('label', {}, 'Colour by ', modeSelect), legend);

function colour(mode) {
  const { colours, legend: l } = colourFor(mode, particles, run.plain ?? null);
  spheres.setColours(colours);
  legend.replaceChildren();
  if (l.gradient) {
    legend.append(
      element('div', { class: 'ramp', style: `background: ${l.gradient}` }),
      element('div', { class: 'ends' }, element('span', {}, l.from), element('span', {}, l.to)),
    );
  } else {
    for (const s of l.swatches)
      legend.append(element('span', { class: 'swatch' }, element('i', { style: `background: ${s.colour}` }), s.label));
  }
  redraw();
}
modeSelect.addEventListener('change', () => colour(modeSelect.value));

// Growth: the first k particles, in the order they joined.
const slider = element('input', { id: 'growth', type: 'range', min: '1', max: String(Math.max(particles.count, 1)) });
slider.value = String(particles.count);
const play = element('button', { id: 'play', type: 'button' }, 'Play');
const shownText = element('p', { id: 'shown' });
panel.append(element('label', {}, 'Growth ', slider), play, shownText);

function show(k) {
  k = Math.max(Math.min(Math.round(k), particles.count), Math.min(1, particles.count));
  spheres.setShown(k);
  slider.value = String(k);
  shownText.textContent =
    k === 0 ? 'no particles' : `showing ${k.toLocaleString('en')} of ${particles.count.toLocaleString('en')}: ids 0 to ${k - 1}`;
  redraw();
}
slider.addEventListener('input', () => show(Number(slider.value)));

let playing = null;
function stopPlaying() {
  if (playing !== null) cancelAnimationFrame(playing);
  playing = null;
  play.textContent = 'Play';
}
play.addEventListener('click', () => {
  if (playing !== null) return stopPlaying();
  if (spheres.shown() >= particles.count) show(1);
  const perSecond = Math.max(particles.count / 6, 1);  // the whole growth in six seconds
  let last = performance.now();
  let shown = spheres.shown();
  const step = (now) => {
    shown = Math.min(shown + ((now - last) / 1000) * perSecond, particles.count);
    last = now;
    show(shown);
    if (shown >= particles.count) return stopPlaying();
    playing = requestAnimationFrame(step);
  };
  play.textContent = 'Pause';
  playing = requestAnimationFrame(step);
});

// Framing: the whole cluster in view, seen from the same side.
function frameAll() {
  const box = new Sphere();
  const points = [];
  for (let i = 0; i < particles.count; ++i)
    points.push(new Vector3(particles.positions[3 * i], particles.positions[3 * i + 1], -particles.positions[3 * i + 2]));
  if (points.length === 0) return;
  box.setFromPoints(points);
  const halfField = (verticalFovDegrees * Math.PI) / 360;  // the narrower of the two
  const distance = (box.radius + radius) / Math.sin(halfField);
  const direction = camera.position.clone().sub(controls.target).normalize();
  if (direction.lengthSq() === 0) direction.set(0, 0, 1);
  controls.target.copy(box.center);
  camera.position.copy(box.center).addScaledVector(direction, distance);
  controls.update();
}
const frame = element('button', { id: 'frame', type: 'button' }, 'Frame the cluster');
frame.addEventListener('click', frameAll);
// Back to the scene's own camera, as the scene file has it.
function sceneCamera() {
  camera.position.copy(toPage(run.camera));
  controls.target.copy(toPage(run.focus));
  camera.lookAt(controls.target);
  controls.update();
}
const back = element('button', { id: 'scene-camera', type: 'button' }, 'The scene\u2019s camera');
back.addEventListener('click', sceneCamera);
panel.append(frame, back);

// The view as the scene's camera.
const fileLines = element('pre', { id: 'camera-lines' });
const overrideLine = element('pre', { id: 'camera-overrides' });
const copy = element('button', { id: 'copy', type: 'button' }, 'Copy the lines');
panel.append(
  element('h2', {}, 'This view as the scene\u2019s camera'),
  element('p', {}, 'Variable-file lines:'),
  fileLines,
  element('p', {}, 'Or on the command line:'),
  overrideLine,
  copy,
);
function showCamera() {
  const lines = cameraLines(camera.position, controls.target);
  fileLines.textContent = lines.file;
  overrideLine.textContent = lines.overrides;
}
const copied = element('span', { id: 'copied', class: 'note', role: 'status' });
copy.after(copied);
let copiedTimer = null;
copy.addEventListener('click', async () => {
  const text = fileLines.textContent + '\n';
  try {
    await navigator.clipboard.writeText(text);
    copied.textContent = ' copied';
  } catch {
    // No clipboard from a file:// page in some browsers: select the lines to copy by hand.
    getSelection().selectAllChildren(fileLines);
    copied.textContent = ' selected: press Ctrl+C to copy';
  }
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => { copied.textContent = ''; }, 4000);
});
controls.addEventListener('change', () => {
  showCamera();
  redraw();
});

status.textContent = finished
  ? `${particles.count.toLocaleString('en')} particles`
  : `the run stopped early: ${particles.count.toLocaleString('en')} of ${run.planned.toLocaleString('en')} particles were made`;
if (run.model === 'jumps')
  panel.append(element('p', { class: 'note', id: 'model' }, 'Grown by the jump model: the same clusters as the exact walk in distribution, not step for step.'));
if (run.background === null)
  panel.append(element('p', { class: 'note' }, `The scene's background (${run.backgroundStyle}) is not a plain colour; shown in grey.`));

colour('arrival');
show(particles.count);
// A scene's camera inside the cluster, or one that cuts it off, would open on a wall of balls or
// a part: the page opens framed on the whole cluster instead, and says so.
const problem = viewProblem(camera, centres, radius);
if (problem) {
  frameAll();
  panel.insertBefore(
    element('p', { id: 'framed', class: 'note' },
      `The scene\u2019s camera ${problem}, so the page opens framed on the whole of it; ` +
      '\u201cThe scene\u2019s camera\u201d goes back to that view.'),
    frame);
}
showCamera();
fitCanvas();

// For scripts driving the page (the tests, the benchmark).
window.dlaView = {
  particles,
  camera,
  controls,
  renderer,
  draw,
  show,
  colour,
  frameAll,
  sceneCamera,
  shown: () => ({ count: spheres.shown(), positions: Array.from(particles.positions.subarray(0, 3 * spheres.shown())) }),
};
document.body.dataset.ready = 'true';
