import { useEffect, useRef } from "react";
import { UPDATE_CHECK_DELAY_MS, checkForUpdate } from "./updateCheck";

export { compareVersions, checkForUpdate, fetchLatestVersion, getAppVersion, showUpdateDialog } from "./updateCheck";

export interface UpdateNoticeProps {
  enabled?: boolean;
}

export function UpdateNotice({ enabled = true }: UpdateNoticeProps) {
  // Kept in memory only: a reload offers a skipped version again.
  const skippedVersion = useRef<string | null>(null);

  useEffect(() => {
    if (!enabled) return;
    const timer = window.setTimeout(() => {
      void checkForUpdate(skippedVersion.current).then((skip) => {
        skippedVersion.current = skip;
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [enabled]);

  return null;
}
