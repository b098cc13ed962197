import { useStoredColor } from "./useStoredColor";

export const CURSOR_HIGHLIGHT_KEY = "cursor_highlight_color";
export const CURSOR_HIGHLIGHT_DEFAULT = "#00ff00";

export function CursorHighlightPage() {
  const color = useStoredColor(CURSOR_HIGHLIGHT_KEY, CURSOR_HIGHLIGHT_DEFAULT, "__setCursorColor");
  return (
    <div style={{ width: "110px", height: "110px", position: "relative" }}>
      <div
        style={{
          width: "100px",
          height: "100px",
          borderRadius: "20px",
          border: `2px solid ${color}`,
          background: "transparent",
          position: "absolute",
          top: "5px",
          left: "5px",
        }}
      />
    </div>
  );
}
