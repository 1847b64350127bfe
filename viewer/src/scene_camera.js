// The scene's camera in the page's terms and back.
//
// POV-Ray's scene space is left-handed (x right, y up, z into the screen) and three.js's is
// right-handed (z out of the screen), so a point crosses over with its z negated. POV-Ray's
// default camera has a direction of length 1 and an up of length 1 and a right of length 1.33:
// a vertical field of view of 2 atan(1/2), about 53.13 degrees, and an aspect of 1.33 whatever
// the image's size. The page draws with the same field and aspect, in a 4:3 canvas, so that a
// 4:3 render is the picture on the screen.
import { Vector3 } from 'three';

export const verticalFovDegrees = (2 * Math.atan(0.5) * 180) / Math.PI;
export const aspect = 1.33;
export const canvasAspect = 4 / 3;

export function toPage([x, y, z]) {
  return new Vector3(x, y, -z);
}

export function toScene(v) {
  return [v.x, v.y, -v.z];
}

// At most four decimals, no trailing zeros, and never "-0".
export function formatNumber(v) {
  const text = (Math.round(v * 1e4) / 1e4).toFixed(4).replace(/\.?0+$/, '');
  return text === '-0' ? '0' : text;
}

function triple(v) {
  return toScene(v).map(formatNumber).join(' ');
}

// Why the camera (a three.js camera of this field and aspect, looking at its target) stands in or
// among the cluster, in a few words; '' when it stands outside. centres are page-space points,
// drawn radius around them. A view that cuts the cluster off on one side or two is a choice the
// page keeps; one cut off on every side, or with particles behind it, is a view from within.
export function viewProblem(camera, centres, radius) {
  const count = centres.length / 3;
  if (count === 0) return '';
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < count; ++i)
    for (let k = 0; k < 3; ++k) {
      lo[k] = Math.min(lo[k], centres[3 * i + k] - radius);
      hi[k] = Math.max(hi[k], centres[3 * i + k] + radius);
    }
  const at = camera.position.toArray();
  if (at.every((v, k) => v >= lo[k] && v <= hi[k])) return 'stands inside the cluster';
  camera.updateMatrixWorld();
  const halfHeight = Math.tan((camera.fov * Math.PI) / 360);
  const p = new Vector3();
  const cut = { left: false, right: false, top: false, bottom: false };
  for (let i = 0; i < count; ++i) {
    p.set(centres[3 * i], centres[3 * i + 1], centres[3 * i + 2]).applyMatrix4(camera.matrixWorldInverse);
    const depth = -p.z;  // a three.js camera looks down its -z
    if (depth <= 0) return 'has part of the cluster behind it';
    const w = halfHeight * camera.aspect * depth, h = halfHeight * depth;
    if (p.x < -w) cut.left = true;
    if (p.x > w) cut.right = true;
    if (p.y > h) cut.top = true;
    if (p.y < -h) cut.bottom = true;
  }
  return cut.left && cut.right && cut.top && cut.bottom ? 'cuts the cluster off on every side' : '';
}

// The view as variable-file lines and as command-line overrides.
export function cameraLines(position, target) {
  const camera = `camera ${triple(position)}`;
  const focus = `focus ${triple(target)}`;
  return {
    file: `${camera}\n${focus}`,
    overrides: `--set '${camera}' --set '${focus}'`,
  };
}
