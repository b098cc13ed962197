// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { UpdateNotice } from "./UpdateNotice";
import { compareVersions, getAppVersion } from "./updateCheck";

// The addresses of a build configured with an update check.
const LATEST_VERSION_URL = "https://updates.example.org/inkveil/raw/inkveil-app-latest-version.txt";
const DOWNLOAD_URL = "https://example.org/download";

let bridge: MockBridge;
let fetchMock: ReturnType<typeof vi.fn>;
let published: () => Promise<Response>;

const serve = (body: string, status = 200) => {
  published = async () => new Response(body, { status });
};

beforeEach(() => {
  vi.useFakeTimers();
  serve("0.0.28\n");
  fetchMock = vi.fn(() => published());
  vi.stubGlobal("fetch", fetchMock);
  vi.stubEnv("VITE_INKVEIL_UPDATE_URL", LATEST_VERSION_URL);
  vi.stubEnv("VITE_INKVEIL_DOWNLOAD_URL", DOWNLOAD_URL);
  bridge = installMockBridge({ "plugin:dialog|ask": false, "plugin:opener|open_url": null });
});

afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

// Runs the 2 s wait and lets the request and the dialog settle.
const check = () => act(async () => {
  await vi.advanceTimersByTimeAsync(2000);
});
const asks = () => bridge.callsOf("plugin:dialog|ask");

describe("compareVersions", () => {
  it.each([
    ["1.2", "1.2.0", 0],
    ["0.0.10", "0.0.9", 1],
    ["0.0.9", "0.0.10", -1],
    ["0.0.27", "0.0.28-beta", -1],
    ["1.x.3", "1.0.3", 0],
    ["1. 2", "1.2", 0],
    ["2", "10", -1],
  ])("%s against %s is %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe("UpdateNotice", () => {
  it("asks about a newer version 2 s after it is enabled, with the exact texts", async () => {
    vi.setSystemTime(1_700_000_000_123);
    render(<UpdateNotice />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1999);
    });
    expect(fetchMock).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(String(fetchMock.mock.calls[0][0])).toBe(`${LATEST_VERSION_URL}?1700000002123`);
    expect(getAppVersion()).toBe("0.0.27");
    expect(asks()).toEqual([
      {
        message: "A new version 0.0.28 is available!\n\nCurrent version: 0.0.27\n\nWould you like to download it now?",
        title: "Update Available",
        kind: "info",
        okLabel: "Install latest version",
        cancelLabel: "Skip this version",
      },
    ]);
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([]);
  });

  it.each([
    ["the same version", () => serve("0.0.27")],
    ["an older version", () => serve(" 0.0.9 ")],
    ["a version with a letter in front", () => serve("v0.0.28")],
    ["two groups only", () => serve("0.1")],
    ["an empty file", () => serve("\n")],
    ["a 404", () => serve("0.0.28", 404)],
  ])("offers nothing for %s", async (_name, setup) => {
    setup();
    render(<UpdateNotice />);
    await check();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(asks()).toEqual([]);
  });

  it("offers a pre-release text as it stands", async () => {
    serve("0.0.28-beta");
    render(<UpdateNotice />);
    await check();
    expect(String(asks()[0].message)).toContain("A new version 0.0.28-beta is available!");
  });

  it("logs a failed request and asks nothing", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    published = async () => {
      throw new TypeError("Load failed");
    };
    render(<UpdateNotice />);
    await check();
    expect(asks()).toEqual([]);
    expect(error).toHaveBeenCalledWith("Error fetching latest version:", expect.any(TypeError));
  });

  it("opens only the configured download page on yes, and offers it again later", async () => {
    bridge.setCommand("plugin:dialog|ask", true);
    const { rerender } = render(<UpdateNotice enabled />);
    await check();
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ url: DOWNLOAD_URL }]);

    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(asks()).toHaveLength(2);
  });

  it("prefers the addresses the test build hands over, if they are https", async () => {
    bridge.setCommand("plugin:dialog|ask", true);
    const meta = window.__INKVEIL__ as Record<string, unknown>;
    try {
      meta.testUpdateUrl = "https://127.0.0.1:8443/raw/inkveil-app-latest-version.txt";
      meta.testDownloadUrl = "https://127.0.0.1:8443/download";
      const { rerender } = render(<UpdateNotice enabled />);
      await check();
      expect(String(fetchMock.mock.calls[0][0])).toMatch(/^https:\/\/127\.0\.0\.1:8443\/raw\/inkveil-app-latest-version\.txt\?\d+$/);
      expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://127.0.0.1:8443/download" }]);

      meta.testUpdateUrl = "http://127.0.0.1:8443/raw/inkveil-app-latest-version.txt";
      meta.testDownloadUrl = "file:///etc/passwd";
      rerender(<UpdateNotice enabled={false} />);
      rerender(<UpdateNotice enabled />);
      await check();
      expect(String(fetchMock.mock.calls[1][0]).startsWith(`${LATEST_VERSION_URL}?`)).toBe(true);
      expect(bridge.callsOf("plugin:opener|open_url")[1]).toEqual({ url: DOWNLOAD_URL });
    } finally {
      delete meta.testUpdateUrl;
      delete meta.testDownloadUrl;
    }
  });

  it("in a build without an update address asks nobody and logs nothing, unless the test build names one", async () => {
    const log = vi.spyOn(console, "error");
    vi.stubEnv("VITE_INKVEIL_UPDATE_URL", "");
    vi.stubEnv("VITE_INKVEIL_DOWNLOAD_URL", "");
    const { rerender } = render(<UpdateNotice enabled />);
    await check();
    await check();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(asks()).toEqual([]);
    expect(log).not.toHaveBeenCalled();

    const meta = window.__INKVEIL__ as Record<string, unknown>;
    try {
      meta.testUpdateUrl = "https://127.0.0.1:8443/raw/inkveil-app-latest-version.txt";
      rerender(<UpdateNotice enabled={false} />);
      rerender(<UpdateNotice enabled />);
      await check();
      expect(String(fetchMock.mock.calls[0][0])).toMatch(/^https:\/\/127\.0\.0\.1:8443\/raw\//);
    } finally {
      delete meta.testUpdateUrl;
    }
  });

  it("after Skip this version offers the same version no more, but a newer one", async () => {
    const { rerender } = render(<UpdateNotice enabled />);
    await check();
    expect(asks()).toHaveLength(1);

    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(asks()).toHaveLength(1);

    serve("0.0.29");
    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(asks()).toHaveLength(2);
    expect(String(asks()[1].message)).toContain("0.0.29");
  });

  it("keeps a skip when an overlapping check that began before it ends later", async () => {
    const answers: Array<(install: boolean) => void> = [];
    bridge.setCommand("plugin:dialog|ask", () => new Promise<boolean>((resolve) => answers.push(resolve)));
    const { rerender } = render(<UpdateNotice enabled />);
    await check();
    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(asks()).toHaveLength(2);

    await act(async () => {
      answers[0](false);
      await vi.advanceTimersByTimeAsync(0);
      answers[1](true);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(bridge.callsOf("plugin:opener|open_url")).toHaveLength(1);

    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(fetchMock).toHaveBeenCalledTimes(3);
    expect(asks()).toHaveLength(2);
  });

  it("does not skip a version whose dialog failed to show", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.setCommand("plugin:dialog|ask", () => {
      throw new Error("no dialog");
    });
    const { rerender } = render(<UpdateNotice enabled />);
    await check();
    expect(error).toHaveBeenCalledWith("Error showing update dialog:", "no dialog");

    bridge.setCommand("plugin:dialog|ask", false);
    rerender(<UpdateNotice enabled={false} />);
    rerender(<UpdateNotice enabled />);
    await check();
    expect(asks()).toHaveLength(2);
  });

  it("checks nothing when disabled before the 2 s are up, or never enabled", async () => {
    const { rerender } = render(<UpdateNotice enabled />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    rerender(<UpdateNotice enabled={false} />);
    await check();
    await check();
    expect(fetchMock).not.toHaveBeenCalled();

    cleanup();
    render(<UpdateNotice enabled={false} />);
    await check();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("renders nothing", () => {
    const { container } = render(<UpdateNotice />);
    expect(container).toBeEmptyDOMElement();
  });
});
