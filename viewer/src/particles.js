// The particles as the page holds them: base64 text of one 15-byte record each, in the order
// of the points file (seeds first, then gliders as they joined): x, y, z as little-endian
// float32, the neighbour count as a little-endian uint16, and the kind (0 seed, 1 glider).
export const recordBytes = 15;

export function decodeParticles(text) {
  const clean = text.replace(/[^A-Za-z0-9+/]/g, '');
  // A stopped run can leave a record cut short: only whole ones count.
  const usable = clean.length - (clean.length % 20);
  const binary = atob(clean.slice(0, usable));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  const view = new DataView(bytes.buffer);
  const count = Math.floor(bytes.length / recordBytes);
  const positions = new Float32Array(count * 3);
  const neighbours = new Uint16Array(count);
  const kinds = new Uint8Array(count);
  for (let i = 0; i < count; ++i) {
    const at = i * recordBytes;
    positions[3 * i] = view.getFloat32(at, true);
    positions[3 * i + 1] = view.getFloat32(at + 4, true);
    positions[3 * i + 2] = view.getFloat32(at + 8, true);
    neighbours[i] = view.getUint16(at + 12, true);
    kinds[i] = bytes[at + 14];
  }
  return { count, positions, neighbours, kinds };
}
