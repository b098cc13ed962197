import { useEffect, useRef } from "react";
import { invoke, listen } from "../bridge";

export const AUTO_DISMISS_MS = 10_000;
export const CHIME_NOTES_HZ = [523, 659, 784, 1047] as const;
const NOTE_S = 0.5;
const GAP_S = 0.1;
const ROUND_REST_S = 0.6;
const ROUND_S = CHIME_NOTES_HZ.length * (NOTE_S + GAP_S) + ROUND_REST_S;
const CHIME_SPAN_S = 15;
export const CHIME_ROUNDS = Math.ceil(CHIME_SPAN_S / ROUND_S);
const START_OFFSET_S = 0.02;
const GAIN_SILENT = 0.0001;
const GAIN_PEAK = 0.22;
const ATTACK_S = 0.03;
const CONTEXT_LIFE_MS = (CHIME_SPAN_S + 1) * 1000;

type AudioContextCtor = new () => AudioContext;

function audioContextCtor(): AudioContextCtor | undefined {
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext;
}

function closeQuietly(ctx: AudioContext): void {
  // Closing twice rejects; nothing is lost by ignoring it.
  ctx.close().catch(() => {});
}

function scheduleNotes(ctx: AudioContext): void {
  const r = ctx.currentTime + START_OFFSET_S;
  for (let k = 0; k < CHIME_ROUNDS; k += 1) {
    CHIME_NOTES_HZ.forEach((hz, j) => {
      const t = r + ROUND_S * k + (NOTE_S + GAP_S) * j;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = "sine";
      osc.frequency.value = hz;
      osc.connect(gain);
      gain.connect(ctx.destination);
      gain.gain.setValueAtTime(GAIN_SILENT, t);
      gain.gain.exponentialRampToValueAtTime(GAIN_PEAK, t + ATTACK_S);
      gain.gain.exponentialRampToValueAtTime(GAIN_SILENT, t + NOTE_S);
      osc.start(t);
      osc.stop(t + NOTE_S);
    });
  }
}

const ENTER_KEYFRAMES =
  "@keyframes timer-toast-enter { from { opacity: 0; transform: scale(0.96); } to { opacity: 1; transform: scale(1); } }";

export function TimerToastPage() {
  const dismissTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chime = useRef<AudioContext | null>(null);

  const cancelDismissTimer = () => {
    if (dismissTimer.current !== null) {
      clearTimeout(dismissTimer.current);
      dismissTimer.current = null;
    }
  };

  const closeChime = () => {
    const ctx = chime.current;
    chime.current = null;
    if (ctx) closeQuietly(ctx);
  };

  const dismiss = () => {
    cancelDismissTimer();
    closeChime();
    invoke("hide_timer_toast").catch(() => {});
  };

  const armDismissTimer = () => {
    cancelDismissTimer();
    dismissTimer.current = setTimeout(() => {
      dismissTimer.current = null;
      dismiss();
    }, AUTO_DISMISS_MS);
  };

  // Kept in a ref so the listener registered once always sees the current closures.
  const onShow = useRef<() => void>(() => {});
  onShow.current = () => {
    const Ctor = audioContextCtor();
    if (!Ctor) {
      armDismissTimer();
      return;
    }
    closeChime();
    let ctx: AudioContext;
    try {
      ctx = new Ctor();
    } catch {
      return;
    }
    chime.current = ctx;
    ctx.resume().then(
      () => {
        // Dismissed, unmounted or replaced by a newer show while starting:
        // arming now would later hide a toast this chime no longer belongs to.
        if (chime.current !== ctx) return;
        scheduleNotes(ctx);
        setTimeout(() => {
          closeQuietly(ctx);
          if (chime.current === ctx) chime.current = null;
        }, CONTEXT_LIFE_MS);
        armDismissTimer();
      },
      () => {
        // No chime and no auto-dismiss: the toast waits for the user, whose
        // Dismiss closes this context.
      },
    );
  };

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let mounted = true;
    listen("timer-toast-show", () => onShow.current()).then(
      (stop) => {
        if (mounted) unlisten = stop;
        else stop();
      },
      (err) => console.error("Failed to listen for the timer toast:", err),
    );
    return () => {
      mounted = false;
      cancelDismissTimer();
      closeChime();
      unlisten?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className="flex h-screen w-screen items-center justify-center bg-transparent p-4">
      <div
        className="w-full max-w-[300px] overflow-hidden rounded-2xl border border-white/[0.08] bg-gradient-to-br from-zinc-900/98 via-zinc-950/98 to-zinc-900/98 backdrop-blur-xl"
        data-testid="timer-finished-toast"
        style={{
          fontFamily: "'Outfit', system-ui, sans-serif",
          animation: "timer-toast-enter 0.35s cubic-bezier(0.16,1,0.3,1) forwards",
          position: "relative",
        }}
      >
        <div className="absolute left-0 top-0 h-full w-1 bg-gradient-to-b from-violet-400/90 via-violet-500/70 to-violet-600/50" />
        <div className="relative pl-5 pr-4 py-4">
          <div className="flex items-start justify-between gap-4">
            <div>
              <div className="text-[10px] font-semibold uppercase tracking-[0.28em] text-violet-400/90">Timer</div>
              <div className="mt-1.5 text-xl font-semibold tracking-tight text-white">Time's up</div>
            </div>
            <button
              type="button"
              className="inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-zinc-400 transition-colors hover:bg-white/8 hover:text-white"
              aria-label="Dismiss timer popup"
              data-testid="timer-finished-toast-close"
              onClick={dismiss}
            >
              <svg
                width="14"
                height="14"
                viewBox="0 0 14 14"
                fill="none"
                stroke="currentColor"
                strokeWidth="2"
                strokeLinecap="round"
                aria-hidden="true"
              >
                <path d="M4 4l6 6M10 4l-6 6" />
              </svg>
            </button>
          </div>
          <p className="mt-2 text-sm text-zinc-400">Your countdown finished.</p>
          <button
            type="button"
            className="mt-4 inline-flex items-center rounded-xl bg-violet-500/15 px-4 py-2.5 text-sm font-medium text-violet-200 transition-colors hover:bg-violet-500/25"
            data-testid="timer-finished-toast-dismiss"
            onClick={dismiss}
          >
            Dismiss
          </button>
        </div>
      </div>
      <style>{ENTER_KEYFRAMES}</style>
    </div>
  );
}
