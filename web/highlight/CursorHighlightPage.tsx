export function CursorHighlightPage() {
  return null;
}
