export function OverlayWorkspace() {
  return null;
}
