// Whether the top edge of a terminal fades out: while the view is scrolled away
// from the start of the buffer and the cursor lies more than 2 lines below the
// first line shown.

export function shouldFade(buffer) {
  if (!buffer) return false;
  const { viewportY, baseY, cursorY } = buffer;
  return viewportY > 0 && baseY + cursorY > viewportY + 2;
}
