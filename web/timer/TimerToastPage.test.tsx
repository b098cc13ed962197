import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { deferred } from "../test/deferred";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { TimerToastPage } from "./TimerToastPage";

// A stand-in for the Web Audio context: records what the chime schedules.
interface Note {
  hz: number;
  start: number;
  stop: number;
  gain: Array<[string, number, number]>;
}

class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  // How the next contexts answer resume(); a test may hold it open.
  static resumeWith: () => Promise<void> = () => Promise.resolve();

  currentTime = 2;
  destination = {};
  closed = false;
  notes: Note[] = [];

  constructor() {
    FakeAudioContext.instances.push(this);
  }
  resume() {
    return FakeAudioContext.resumeWith();
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
  createOscillator() {
    const note: Note = { hz: 0, start: NaN, stop: NaN, gain: [] };
    const osc = {
      type: "",
      frequency: {
        set value(v: number) {
          note.hz = v;
        },
      },
      connect: (g: { note: Note | null }) => {
        g.note = note;
      },
      start: (t: number) => {
        note.start = t;
      },
      stop: (t: number) => {
        note.stop = t;
      },
    };
    this.notes.push(note);
    return osc;
  }
  createGain() {
    const node: { note: Note | null; gain: object; connect: () => void } = {
      note: null,
      connect: () => {},
      gain: {
        setValueAtTime: (v: number, t: number) => node.note?.gain.push(["set", v, t]),
        exponentialRampToValueAtTime: (v: number, t: number) => node.note?.gain.push(["exp", v, t]),
      },
    };
    return node;
  }
}

let bridge: MockBridge;

async function mountToast() {
  const view = render(<TimerToastPage />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(bridge.listening()).toContain("timer-toast-show");
  return view;
}

async function show() {
  await act(async () => {
    expect(bridge.emit("timer-toast-show", null)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const hides = () => bridge.callsOf("hide_timer_toast").length;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installMockBridge({ hide_timer_toast: null }, { label: "timer-toast" });
  FakeAudioContext.instances = [];
  FakeAudioContext.resumeWith = () => Promise.resolve();
  vi.stubGlobal("AudioContext", FakeAudioContext);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  bridge.uninstall();
});

describe("TimerToastPage", () => {
  it("renders the card with its texts and test ids", async () => {
    await mountToast();
    const card = screen.getByTestId("timer-finished-toast");
    expect(card).toHaveTextContent("Timer");
    expect(card).toHaveTextContent("Time's up");
    expect(card).toHaveTextContent("Your countdown finished.");
    expect(screen.getByTestId("timer-finished-toast-dismiss")).toHaveTextContent("Dismiss");
    expect(screen.getByTestId("timer-finished-toast-close")).toHaveAttribute("aria-label", "Dismiss timer popup");
    expect(card.parentElement?.children[1]?.tagName).toBe("STYLE");
    expect(card.parentElement?.children[1]?.textContent).toContain("@keyframes timer-toast-enter");
  });

  it("schedules twenty notes in five rounds with their envelopes", async () => {
    await mountToast();
    await show();
    const [ctx] = FakeAudioContext.instances;
    expect(ctx.notes).toHaveLength(20);
    const r = 2 + 0.02;
    const freqs = [523, 659, 784, 1047];
    ctx.notes.forEach((note, i) => {
      const k = Math.floor(i / 4);
      const j = i % 4;
      const t = r + 3 * k + 0.6 * j;
      expect(note.hz).toBe(freqs[j]);
      expect(note.start).toBeCloseTo(t, 9);
      expect(note.stop).toBeCloseTo(t + 0.5, 9);
      expect(note.gain.map(([kind, v]) => [kind, v])).toEqual([
        ["set", 0.0001],
        ["exp", 0.22],
        ["exp", 0.0001],
      ]);
      expect(note.gain[0][2]).toBeCloseTo(t, 9);
      expect(note.gain[1][2]).toBeCloseTo(t + 0.03, 9);
      expect(note.gain[2][2]).toBeCloseTo(t + 0.5, 9);
    });
    expect(ctx.notes[19].stop - r).toBeCloseTo(14.3, 9);
  });

  it("hides once, ten seconds after the chime was scheduled, cutting the chime", async () => {
    await mountToast();
    await show();
    await advance(9_999);
    expect(hides()).toBe(0);
    await advance(1);
    expect(hides()).toBe(1);
    expect(FakeAudioContext.instances[0].closed).toBe(true);
    await advance(60_000);
    expect(hides()).toBe(1);
  });

  it("a second show restarts the chime and moves the dismissal", async () => {
    await mountToast();
    await show();
    await advance(5_000);
    await show();
    expect(FakeAudioContext.instances).toHaveLength(2);
    expect(FakeAudioContext.instances[0].closed).toBe(true);
    expect(FakeAudioContext.instances[1].notes).toHaveLength(20);
    await advance(9_999);
    expect(hides()).toBe(0);
    await advance(1);
    expect(hides()).toBe(1);
    await advance(60_000);
    expect(hides()).toBe(1);
  });

  it("without an audio context arms the dismissal at once and plays nothing", async () => {
    vi.stubGlobal("AudioContext", undefined);
    await mountToast();
    await show();
    expect(FakeAudioContext.instances).toHaveLength(0);
    await advance(10_000);
    expect(hides()).toBe(1);
  });

  it("a dismissal while the chime starts arms nothing that could hide a newer toast", async () => {
    const starting = deferred();
    FakeAudioContext.resumeWith = () => starting.promise;
    await mountToast();
    await show();
    fireEvent.click(screen.getByTestId("timer-finished-toast-dismiss"));
    expect(hides()).toBe(1);
    expect(FakeAudioContext.instances[0].closed).toBe(true);

    // A newer toast, whose chime starts at once.
    FakeAudioContext.resumeWith = () => Promise.resolve();
    await advance(3_000);
    await show();
    // The old start completes late: it must not schedule or arm anything.
    await act(async () => {
      starting.resolve();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(FakeAudioContext.instances[0].notes).toHaveLength(0);
    await advance(9_999);
    expect(hides()).toBe(1);
    await advance(1);
    expect(hides()).toBe(2);
    await advance(60_000);
    expect(hides()).toBe(2);
  });

  it("an audio context that fails to start leaves the toast to the user", async () => {
    FakeAudioContext.resumeWith = () => Promise.reject(new Error("no device"));
    await mountToast();
    await show();
    await advance(60_000);
    expect(hides()).toBe(0);
    fireEvent.click(screen.getByTestId("timer-finished-toast-close"));
    expect(hides()).toBe(1);
    expect(FakeAudioContext.instances[0].closed).toBe(true);
  });

  it("unmounting stops listening, the chime and the pending dismissal", async () => {
    const view = await mountToast();
    await show();
    view.unmount();
    await advance(0);
    expect(bridge.listening()).not.toContain("timer-toast-show");
    expect(FakeAudioContext.instances[0].closed).toBe(true);
    await advance(60_000);
    expect(hides()).toBe(0);
  });
});
