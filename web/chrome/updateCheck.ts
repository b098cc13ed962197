import { ask, openUrl } from "../bridge";

const env = import.meta.env as Record<string, string | undefined>;

export const APP_VERSION = env.VITE_INKVEIL_VERSION || "0.0.27";
export const UPDATE_CHECK_DELAY_MS = 2000;

const VERSION_PREFIX = /^\d+\.\d+\.\d+/;

// The test build of the program hands the page a local server's addresses; only
// https:// addresses are taken, and the release build sets none.
function testAddress(key: "testUpdateUrl" | "testDownloadUrl"): string | undefined {
  const value = (window.__INKVEIL__ as Record<string, unknown> | undefined)?.[key];
  return typeof value === "string" && value.startsWith("https://") ? value : undefined;
}

// Build settings; empty in a build that names no update address.
export function latestVersionUrl(): string {
  return testAddress("testUpdateUrl") ?? env.VITE_INKVEIL_UPDATE_URL ?? "";
}

export function downloadUrl(): string {
  return testAddress("testDownloadUrl") ?? env.VITE_INKVEIL_DOWNLOAD_URL ?? "";
}

export function getAppVersion(): string {
  return APP_VERSION;
}

// Leading digits of each dotted part, as parseInt reads them; no digits counts as 0.
export function compareVersions(a: string, b: string): number {
  const left = a.split(".");
  const right = b.split(".");
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = parseInt(left[i] ?? "", 10) || 0;
    const y = parseInt(right[i] ?? "", 10) || 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export async function fetchLatestVersion(): Promise<string | null> {
  try {
    const response = await fetch(`${latestVersionUrl()}?${Date.now()}`);
    if (!response.ok) return null;
    const text = (await response.text()).trim();
    return VERSION_PREFIX.test(text) ? text : null;
  } catch (error) {
    console.error("Error fetching latest version:", error);
    return null;
  }
}

export function updateMessage(current: string, latest: string): string {
  return `A new version ${latest} is available!\n\nCurrent version: ${current}\n\nWould you like to download it now?`;
}

export type UpdateAnswer = "install" | "skip" | "failed";

export async function showUpdateDialog(current: string, latest: string): Promise<UpdateAnswer> {
  try {
    const install = await ask(updateMessage(current, latest), {
      title: "Update Available",
      kind: "info",
      okLabel: "Install latest version",
      cancelLabel: "Skip this version",
    });
    if (!install) return "skip";
    await openUrl(downloadUrl());
    return "install";
  } catch (error) {
    console.error("Error showing update dialog:", error);
    return "failed";
  }
}

/**
 * One check. `skipped` is the version the user skipped earlier in this page's
 * life; answers the version to skip from now on (unchanged when nothing new
 * was declined).
 */
export async function checkForUpdate(skipped: string | null): Promise<string | null> {
  try {
    const current = getAppVersion();
    const latest = await fetchLatestVersion();
    if (!latest || latest === skipped) return skipped;
    if (compareVersions(current, latest) !== -1) return skipped;
    const answer = await showUpdateDialog(current, latest);
    return answer === "skip" ? latest : skipped;
  } catch (error) {
    console.error("Version check failed:", error);
    return skipped;
  }
}
