// Decoding of one byte-channel fetch answer: a run of frames, each
//   u32 kind (0 = message, 1 = end), u32 length, u32 seq low, u32 seq high, bytes
// with every integer little-endian.

export const FRAME_MESSAGE = 0;
export const FRAME_END = 1;

/** Splits a fetch answer into frames: [{ kind, seq, bytes: Uint8Array }]. */
export function decodeFrames(buffer) {
  const view = new DataView(buffer);
  const frames = [];
  let at = 0;
  while (at + 16 <= buffer.byteLength) {
    const kind = view.getUint32(at, true);
    const length = view.getUint32(at + 4, true);
    const seq = view.getUint32(at + 8, true) + view.getUint32(at + 12, true) * 2 ** 32;
    at += 16;
    if (at + length > buffer.byteLength) throw new Error('truncated channel frame');
    frames.push({ kind, seq, bytes: new Uint8Array(buffer, at, length) });
    at += length;
  }
  if (at !== buffer.byteLength) throw new Error('trailing bytes after the last channel frame');
  return frames;
}
