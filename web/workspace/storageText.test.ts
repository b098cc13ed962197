import { describe, expect, it } from "vitest";
import { storageJson } from "./storageText";

describe("storage text", () => {
  it.each([
    ["plain text", { title: "Chat Dec 17, 5:14 PM", n: [1, 2.5, null, true] }],
    ["an emoji (a surrogate pair)", { title: "🎨 ok" }],
    ["CJK and accents", ["会議のメモ", "Müller", "ÿ\u0080\u00a0"]],
    ["line and paragraph separators", "a\u2028b\u2029c"],
    ["lone surrogates", ["\ud800", "x\udfffy", "\udc00\ud800"]],
    ["characters JSON escapes itself", 'quote " backslash \\ tab \t nul \u0000 del \u007f'],
    ["the last code unit", "\uffff\ufffe"],
  ])("reads back %s exactly, written in ASCII only", (_name, value) => {
    const text = storageJson(value);
    expect(text).toMatch(/^[\x20-\x7f]*$/);
    expect(JSON.parse(text)).toEqual(value);
  });

  it("writes the same JSON as before for plain data", () => {
    const value = [{ id: "c", pages: [{ elements: [{ points: [[0, 0], [1.5, -2]] }] }] }];
    expect(storageJson(value)).toBe(JSON.stringify(value));
  });
});
