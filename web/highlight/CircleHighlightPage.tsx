import { useStoredColor } from "./useStoredColor";

export const CIRCLE_HIGHLIGHT_KEY = "cursor_circle_highlight_color";
export const CIRCLE_HIGHLIGHT_DEFAULT = "#FFE066";

export function CircleHighlightPage() {
  const color = useStoredColor(CIRCLE_HIGHLIGHT_KEY, CIRCLE_HIGHLIGHT_DEFAULT, "__setCursorCircleColor");
  return (
    <div style={{ width: "58px", height: "58px", position: "relative" }}>
      <div
        style={{
          width: "48px",
          height: "48px",
          borderRadius: "50%",
          backgroundColor: color,
          opacity: 0.5,
          border: "none",
          position: "absolute",
          top: "5px",
          left: "5px",
        }}
      />
    </div>
  );
}
