// The colour modes and their legends. Colours are [r, g, b] from 0 to 1, as shown on screen.
// Its dark end is lifted off black, so that the first particles still show on a dark background:
// every colour of it has a contrast of at least 3 to the page's own grey and to dark scenes'.
const ramp = [
  [0.6, 0.35, 0.8],
  [0.3, 0.5, 0.78],
  [0.13, 0.57, 0.55],
  [0.37, 0.79, 0.38],
  [0.99, 0.91, 0.14],
];
const plain = [0.95, 0.62, 0.3];
const neighbourColours = [
  [0.6, 0.6, 0.6],
  [0.9, 0.3, 0.25],
  [0.95, 0.7, 0.2],
  [0.3, 0.75, 0.35],
  [0.25, 0.55, 0.95],
  [0.65, 0.35, 0.9],
  [0.95, 0.45, 0.8],
];

function onRamp(t) {
  const x = Math.min(Math.max(t, 0), 1) * (ramp.length - 1);
  const i = Math.min(Math.floor(x), ramp.length - 2);
  const f = x - i;
  return ramp[i].map((a, k) => a + (ramp[i + 1][k] - a) * f);
}

const css = (c) => `rgb(${c.map((v) => Math.round(v * 255)).join(',')})`;
const rampGradient = `linear-gradient(to right, ${ramp.map(css).join(', ')})`;

export const modes = {
  arrival: 'arrival order',
  neighbours: 'neighbour count',
  distance: 'distance from the first seed',
  plain: 'plain',
};

// Each particle's colour for the mode, and the legend to show: a ramp with its two ends, or
// swatches.
export function colourFor(mode, particles, sceneColour = null) {
  const { count, positions, neighbours } = particles;
  const colours = new Float32Array(count * 3);
  let legend;
  if (mode === 'arrival') {
    for (let i = 0; i < count; ++i) colours.set(onRamp(count > 1 ? i / (count - 1) : 0), 3 * i);
    legend = { gradient: rampGradient, from: 'id 0 (first)', to: `id ${Math.max(count - 1, 0)} (last)` };
  } else if (mode === 'distance') {
    const d = new Float32Array(count);
    let most = 0;
    for (let i = 0; i < count; ++i) {
      const dx = positions[3 * i] - positions[0];
      const dy = positions[3 * i + 1] - positions[1];
      const dz = positions[3 * i + 2] - positions[2];
      d[i] = Math.sqrt(dx * dx + dy * dy + dz * dz);
      most = Math.max(most, d[i]);
    }
    for (let i = 0; i < count; ++i) colours.set(onRamp(most > 0 ? d[i] / most : 0), 3 * i);
    legend = { gradient: rampGradient, from: '0', to: `${most.toFixed(1)} (farthest)` };
  } else if (mode === 'neighbours') {
    const last = neighbourColours.length - 1;
    let most = 0;
    for (let i = 0; i < count; ++i) {
      colours.set(neighbourColours[Math.min(neighbours[i], last)], 3 * i);
      most = Math.max(most, neighbours[i]);
    }
    legend = {
      swatches: neighbourColours.slice(0, Math.min(most, last) + 1).map((c, n) => ({
        colour: css(c),
        label: n === last && most > last ? `${n}+` : `${n}${n === 0 ? ' (seed)' : ''}`,
      })),
    };
  } else {
    // The scene's own colour for the gliders' spheres, where the scene has a plain one.
    const c = sceneColour ?? plain;
    for (let i = 0; i < count; ++i) colours.set(c, 3 * i);
    legend = { swatches: [{ colour: css(c), label: sceneColour ? 'every particle, as in the scene' : 'every particle' }] };
  }
  return { colours, legend };
}
