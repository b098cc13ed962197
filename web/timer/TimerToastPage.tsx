export function TimerToastPage() {
  return null;
}
