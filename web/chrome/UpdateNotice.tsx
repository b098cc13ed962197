import { useEffect, useRef } from "react";
import { UPDATE_CHECK_DELAY_MS, checkForUpdate, latestVersionUrl } from "./updateCheck";

export interface UpdateNoticeProps {
  enabled?: boolean;
}

export function UpdateNotice({ enabled = true }: UpdateNoticeProps) {
  // Kept in memory only: a reload offers a skipped version again.
  const skippedVersion = useRef<string | null>(null);

  useEffect(() => {
    // A build without an update address asks nobody.
    if (!enabled || !latestVersionUrl()) return;
    const timer = window.setTimeout(() => {
      const before = skippedVersion.current;
      void checkForUpdate(before).then((skip) => {
        // Checks may overlap (a replayed tour while a dialog is open): only a
        // new skip is written, so an older check cannot undo a newer one's.
        if (skip !== before) skippedVersion.current = skip;
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [enabled]);

  return null;
}
