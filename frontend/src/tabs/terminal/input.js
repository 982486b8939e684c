// The widget's input turned into bytes, and the chain that sends a tab's input
// to the native side one chunk after the other.

export const INPUT_CHUNK_BYTES = 8192;

const encoder = new TextEncoder();

/** Text typed into the widget, as UTF-8 bytes. */
export function encodeText(text) {
  return encoder.encode(text);
}

/** Binary input of the widget (one byte per character): each code's low 8 bits. */
export function encodeBinary(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

/** Consecutive pieces of at most `size` bytes (the last one shorter). */
export function chunkBytes(bytes, size = INPUT_CHUNK_BYTES) {
  const chunks = [];
  for (let offset = 0; offset < bytes.length; offset += size) chunks.push(bytes.subarray(offset, offset + size));
  return chunks;
}

/**
 * A queue that sends pieces of input strictly in order, never two at a time.
 * `write(sessionId, byteList)` sends one chunk and settles when it was answered;
 * `sessionId()` gives the session id, or null while there is none; `live()` is
 * false once the tab is torn down; `onChunk(size)` hears of each chunk as it is
 * sent. A failed chunk drops the rest of its input.
 */
export function createInputChain({ write, sessionId, live, onChunk = () => {} }) {
  let tail = Promise.resolve();

  async function send(bytes) {
    for (const chunk of chunkBytes(bytes)) {
      const id = sessionId();
      if (!live() || id === null || id === undefined) return;
      onChunk(chunk.length);
      try {
        await write(id, Array.from(chunk));
      } catch {
        return;
      }
    }
  }

  return {
    /** Queues one piece of input; returns a promise settled once it was handled. */
    push(bytes) {
      tail = tail.then(() => send(bytes));
      return tail;
    },
    /** Settles when everything queued so far has been handled. */
    idle: () => tail,
  };
}
