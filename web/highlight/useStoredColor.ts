import { useEffect, useState } from "react";

type PageFunctionName = "__setCursorColor" | "__setCursorCircleColor";

declare global {
  interface Window {
    __setCursorColor?: (color: string) => void;
    __setCursorCircleColor?: (color: string) => void;
  }
}

function readStored(key: string, fallback: string): string {
  try {
    return window.localStorage.getItem(key) ?? fallback;
  } catch (err) {
    console.error("Failed to read highlight color:", err);
    return fallback;
  }
}

/**
 * The highlight's colour: the stored one or the default, read once; the
 * native colour command changes it through a function on the window object,
 * installed after the first render.
 */
export function useStoredColor(key: string, fallback: string, fnName: PageFunctionName): string {
  const [color, setColor] = useState(() => readStored(key, fallback));

  useEffect(() => {
    const setter = (next: string) => {
      setColor(next);
      try {
        window.localStorage.setItem(key, next);
      } catch (err) {
        console.error("Failed to save highlight color:", err);
      }
    };
    window[fnName] = setter;
    return () => {
      // Only our own: a newer mount may have replaced it already.
      if (window[fnName] === setter) delete window[fnName];
    };
  }, [key, fnName]);

  return color;
}
