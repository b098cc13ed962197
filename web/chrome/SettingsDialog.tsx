import { Settings } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { invoke } from "../bridge";
import { Button } from "../Button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "./dialog";

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onSetCursorColor?: (color: string) => void;
  onSetCircleColor?: (color: string) => void;
}

export const CURSOR_COLOR_KEY = "cursorHighlightColor";
export const CIRCLE_COLOR_KEY = "circleHighlightColor";
const DEFAULT_CURSOR_COLOR = "#00ff00";
const DEFAULT_CIRCLE_COLOR = "#FFE066";

function readStoredColor(key: string): string | null {
  try {
    const value = localStorage.getItem(key);
    return value ? value : null;
  } catch (error) {
    console.error("Failed to read highlight color:", error);
    return null;
  }
}

function storeColor(key: string, color: string) {
  try {
    localStorage.setItem(key, color);
  } catch (error) {
    console.error("Failed to save highlight color:", error);
  }
}

const panelStyle: CSSProperties = {
  background: "linear-gradient(135deg, #0f0f1a 0%, #1a1a2e 50%, #16213e 100%)",
  boxShadow: "0 25px 60px rgba(0,0,0,0.8), 0 0 0 1px rgba(99,102,241,0.2), inset 0 1px 0 rgba(255,255,255,0.05)",
};

const sectionLabelStyle: CSSProperties = {
  color: "#94a3b8",
  fontSize: "0.7rem",
  fontWeight: 600,
  letterSpacing: "0.1em",
  textTransform: "uppercase",
};

const sectionBoxStyle: CSSProperties = {
  background: "rgba(255,255,255,0.03)",
  border: "1px solid rgba(255,255,255,0.07)",
  borderRadius: "0.75rem",
  padding: "1rem 1.25rem",
};

const rowTextStyle: CSSProperties = { color: "#e2e8f0", fontSize: "0.875rem", fontWeight: 500 };

function Section({ label, children, first }: { label: string; children: ReactNode; first?: boolean }) {
  return (
    <section style={{ display: "flex", flexDirection: "column", gap: "0.75rem", marginTop: first ? 0 : "1.25rem" }}>
      <div style={sectionLabelStyle}>{label}</div>
      <div style={sectionBoxStyle}>{children}</div>
    </section>
  );
}

function ColorRow(props: {
  text: string;
  ariaLabel: string;
  testId: string;
  color: string;
  onChange: (color: string) => void;
}) {
  return (
    <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
      <span style={rowTextStyle}>{props.text}</span>
      <input
        type="color"
        value={props.color}
        aria-label={props.ariaLabel}
        data-testid={props.testId}
        onChange={(event) => props.onChange(event.target.value)}
        style={{
          width: 32,
          height: 32,
          borderRadius: "50%",
          border: "none",
          padding: 0,
          background: "none",
          cursor: "pointer",
          boxShadow: `0 0 8px ${props.color}`,
        }}
      />
    </div>
  );
}

export function SettingsDialog({ isOpen, onClose, onSetCursorColor, onSetCircleColor }: SettingsDialogProps) {
  const [startMinimized, setStartMinimized] = useState(false);
  const [loading, setLoading] = useState(true);
  const [cursorColor, setCursorColor] = useState(DEFAULT_CURSOR_COLOR);
  const [circleColor, setCircleColor] = useState(DEFAULT_CIRCLE_COLOR);
  const [saveError, setSaveError] = useState<string | null>(null);

  // A fetched value must never overwrite what the user clicked after the fetch
  // began, nor a newer fetch's answer; a failed set only reverts its own click.
  const clickSeq = useRef(0);
  const fetchSeq = useRef(0);
  const appliedFetch = useRef(0);
  const shown = useRef(false);

  const show = useCallback((value: boolean) => {
    shown.current = value;
    setStartMinimized(value);
  }, []);

  const fetchStored = useCallback(() => {
    const fetchId = ++fetchSeq.current;
    const clicksAtStart = clickSeq.current;
    const apply = (value: boolean) => {
      if (clickSeq.current === clicksAtStart && fetchId > appliedFetch.current) {
        appliedFetch.current = fetchId;
        show(value);
      }
      setLoading(false);
    };
    invoke<boolean>("get_start_minimized").then(
      (value) => apply(value === true),
      () => apply(false),
    );
  }, [show]);

  useEffect(() => {
    if (!isOpen) {
      setSaveError(null);
      return;
    }
    fetchStored();

    const storedCursor = readStoredColor(CURSOR_COLOR_KEY);
    if (storedCursor) setCursorColor(storedCursor);
    const storedCircle = readStoredColor(CIRCLE_COLOR_KEY);
    if (storedCircle) setCircleColor(storedCircle);
  }, [isOpen, fetchStored]);

  const toggleStartMinimized = () => {
    const previous = shown.current;
    const next = !previous;
    const clickId = ++clickSeq.current;
    show(next);
    invoke("set_start_minimized", { enabled: next }).then(
      () => {
        if (clickSeq.current === clickId) setSaveError(null);
      },
      (error) => {
        console.error("[SettingsDialog] set_start_minimized invoke failed", error);
        if (clickSeq.current !== clickId) return;
        setSaveError(`Start minimized could not be saved: ${error instanceof Error ? error.message : String(error)}`);
        // The previous value at once, then whatever the file really holds.
        show(previous);
        fetchStored();
      },
    );
  };

  const changeCursorColor = (color: string) => {
    setCursorColor(color);
    storeColor(CURSOR_COLOR_KEY, color);
    onSetCursorColor?.(color);
  };

  const changeCircleColor = (color: string) => {
    setCircleColor(color);
    storeColor(CIRCLE_COLOR_KEY, color);
    onSetCircleColor?.(color);
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        className="sm:max-w-md border-0 p-0 overflow-hidden shadow-2xl"
        style={panelStyle}
        data-testid="settings-dialog"
        aria-describedby={undefined}
      >
        <div style={{ height: "0.25rem", background: "linear-gradient(90deg, #6366f1, #818cf8, #a78bfa, #6366f1)" }} />
        <div style={{ padding: "1.5rem 1.75rem 1.75rem" }}>
          <div style={{ display: "flex", alignItems: "flex-start", gap: "1rem", marginBottom: "1.5rem" }}>
            <div
              style={{
                width: "2.75rem",
                height: "2.75rem",
                flexShrink: 0,
                borderRadius: "0.75rem",
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                background: "linear-gradient(135deg, rgba(99,102,241,0.3), rgba(167,139,250,0.2))",
                border: "1px solid rgba(99,102,241,0.4)",
                boxShadow: "0 0 20px rgba(99,102,241,0.2)",
              }}
            >
              <Settings size={20} color="#a78bfa" strokeWidth={2} aria-hidden="true" />
            </div>
            <DialogHeader className="flex-1 space-y-1">
              <DialogTitle
                className="text-xl font-semibold tracking-tight"
                style={{ color: "#f1f5f9", fontFamily: "'DM Sans', system-ui, sans-serif" }}
              >
                Settings
              </DialogTitle>
            </DialogHeader>
          </div>

          <Section label="Startup" first>
            <label
              htmlFor="start-minimized-toggle"
              style={{ display: "flex", alignItems: "center", justifyContent: "space-between", cursor: "pointer" }}
            >
              <span style={{ display: "flex", flexDirection: "column" }}>
                <span style={rowTextStyle}>Start minimized to tray</span>
                <span style={{ color: "#64748b", fontSize: "0.75rem", marginTop: 2 }}>
                  App starts hidden; use tray icon to show
                </span>
              </span>
              <button
                id="start-minimized-toggle"
                data-testid="start-minimized-toggle"
                type="button"
                role="switch"
                aria-checked={startMinimized}
                disabled={loading}
                onClick={toggleStartMinimized}
                className="relative inline-flex shrink-0 items-center rounded-full transition-colors duration-200 outline-none focus-visible:ring-2 focus-visible:ring-indigo-500/60 disabled:cursor-not-allowed disabled:opacity-50"
                style={{
                  width: "2.75rem",
                  height: "1.5rem",
                  background: startMinimized ? "#6366f1" : "rgba(255,255,255,0.12)",
                }}
              >
                <span
                  aria-hidden="true"
                  style={{
                    display: "block",
                    width: "1rem",
                    height: "1rem",
                    borderRadius: "9999px",
                    background: "#fff",
                    boxShadow: "0 1px 3px rgba(0,0,0,0.3)",
                    transform: startMinimized ? "translateX(1.375rem)" : "translateX(0.25rem)",
                    transition: "transform 200ms",
                  }}
                />
              </button>
            </label>
            {saveError && (
              <p
                role="alert"
                data-testid="start-minimized-error"
                style={{ color: "#f87171", fontSize: "0.75rem", marginTop: "0.5rem", overflowWrap: "anywhere" }}
              >
                {saveError}
              </p>
            )}
          </Section>

          <Section label="Cursor Highlight Color">
            <ColorRow
              text="Cursor highlight color"
              ariaLabel="Pick cursor highlight color"
              testId="cursor-color-picker"
              color={cursorColor}
              onChange={changeCursorColor}
            />
          </Section>

          <Section label="Circle Highlight Color">
            <ColorRow
              text="Circle highlight color"
              ariaLabel="Pick circle highlight color"
              testId="circle-color-picker"
              color={circleColor}
              onChange={changeCircleColor}
            />
          </Section>

          <div style={{ height: 1, background: "rgba(255,255,255,0.06)", margin: "20px 0 16px" }} />
          <div style={{ display: "flex", justifyContent: "flex-end" }}>
            <Button
              variant="ghost"
              className="h-10 px-5 text-sm font-medium"
              style={{
                color: "#94a3b8",
                border: "1px solid rgba(255,255,255,0.08)",
                background: "rgba(255,255,255,0.03)",
                borderRadius: "0.625rem",
              }}
              data-testid="settings-close-button"
              onClick={onClose}
            >
              Close
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
