// Reads the PNG files the tests compare (POV-Ray's renders, Chromium's screenshots): 8-bit
// grey, RGB or RGBA, not interlaced. Returns { width, height, rgb } with three bytes a pixel.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

// source: a file's name or the bytes.
export function readPng(source) {
  const data = typeof source === 'string' ? readFileSync(source) : source;
  const path = typeof source === 'string' ? source : 'the image';
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 0: 1, 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`${path}: a PNG this reader does not take`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i)
    for (let k = 0; k < 3; ++k) rgb[3 * i + k] = pixels[i * channels + (channels < 3 ? 0 : k)];
  return { width, height, rgb };
}

// The pixels that differ from the background colour by more than a little in some channel.
export function foreground(image, background, tolerance = 40) {
  const mask = new Uint8Array(image.width * image.height);
  for (let i = 0; i < mask.length; ++i)
    for (let k = 0; k < 3; ++k) if (Math.abs(image.rgb[3 * i + k] - background[k]) > tolerance) mask[i] = 1;
  return mask;
}

export function intersectionOverUnion(a, b) {
  let both = 0, either = 0;
  for (let i = 0; i < a.length; ++i) {
    both += a[i] & b[i];
    either += a[i] | b[i];
  }
  return either === 0 ? 1 : both / either;
}

export function mirrored(mask, width) {
  const out = new Uint8Array(mask.length);
  for (let i = 0; i < mask.length; ++i) {
    const x = i % width;
    out[i - x + (width - 1 - x)] = mask[i];
  }
  return out;
}

export const count = (mask) => mask.reduce((n, v) => n + v, 0);
