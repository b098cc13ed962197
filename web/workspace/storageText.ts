// The page's script engine holds some strings in 16-bit form (a date from
// toLocaleString, anything beyond Latin-1, and whatever JSON.stringify builds
// from them), and WebKit's local storage counts such a value at two bytes a
// character. Written as JSON with every character beyond ASCII escaped and
// passed once through UTF-8, the same value is an 8-bit string and counts at
// one byte a character; JSON.parse reads back exactly the same data.

const BEYOND_ASCII = /[\u0080-\uffff]/g;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function escapeUnit(unit: string): string {
  return `\\u${unit.charCodeAt(0).toString(16).padStart(4, "0")}`;
}

// JSON.stringify of `value` in ASCII only, held as an 8-bit string.
export function storageJson(value: unknown): string {
  const json = JSON.stringify(value).replace(BEYOND_ASCII, escapeUnit);
  return decoder.decode(encoder.encode(json));
}
