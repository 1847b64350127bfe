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

// The view as variable-file lines and as command-line overrides.
export function cameraLines(position, target) {
  const camera = `camera ${triple(position)}`;
  const focus = `focus ${triple(target)}`;
  return {
    file: `${camera}\n${focus}`,
    overrides: `--set '${camera}' --set '${focus}'`,
  };
}
