export function CircleHighlightPage() {
  return null;
}
