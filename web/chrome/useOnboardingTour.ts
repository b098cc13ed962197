import type { Driver } from "driver.js";
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import {
  TUTORIAL_AUTO_START_DELAY_MS,
  createTutorialDriver,
  hasTutorialAnchors,
  readTutorialCompleted,
  saveTutorialCompleted,
} from "./onboardingTour";

export type TutorialDriver = Driver;

export interface UseOnboardingTourOptions {
  activePage: unknown;
  mounted: boolean;
  onBeforeStart?: () => void;
}

export interface UseOnboardingTourResult {
  tutorialCompleted: boolean;
  isTutorialActive: boolean;
  tutorialDriverRef: MutableRefObject<Driver | null>;
  startTutorial: () => void;
}

export function useOnboardingTour({ activePage, mounted, onBeforeStart }: UseOnboardingTourOptions): UseOnboardingTourResult {
  const [tutorialCompleted, setTutorialCompleted] = useState(readTutorialCompleted);
  const [isTutorialActive, setIsTutorialActive] = useState(false);
  const tutorialDriverRef = useRef<Driver | null>(null);
  const autoStarted = useRef(false);

  const complete = useCallback(() => {
    tutorialDriverRef.current = null;
    setIsTutorialActive(false);
    saveTutorialCompleted(true);
    setTutorialCompleted(true);
  }, []);

  const startTutorial = useCallback(() => {
    if (!hasTutorialAnchors()) return;
    if (tutorialDriverRef.current?.isActive()) return;
    onBeforeStart?.();
    setIsTutorialActive(true);
    const tour = createTutorialDriver(complete);
    tutorialDriverRef.current = tour;
    tour.drive(0);
  }, [onBeforeStart, complete]);

  // Waits until the page has stopped re-rendering for a moment, so the
  // editor's toolbar is laid out before the steps are measured.
  useEffect(() => {
    if (tutorialCompleted || autoStarted.current || !mounted || !activePage || !hasTutorialAnchors()) return;
    const timer = window.setTimeout(() => {
      if (autoStarted.current || !hasTutorialAnchors()) return;
      autoStarted.current = true;
      startTutorial();
    }, TUTORIAL_AUTO_START_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [activePage, mounted, startTutorial, tutorialCompleted]);

  return { tutorialCompleted, isTutorialActive, tutorialDriverRef, startTutorial };
}
