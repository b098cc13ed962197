import { useCallback, useRef, useState, type MutableRefObject } from "react";

// The running tour; only what the workspace needs to end it.
export interface TutorialDriver {
  destroy: () => void;
  isActive: () => boolean;
}

export interface UseOnboardingTourOptions {
  activePage: unknown | null | undefined;
  mounted: boolean;
  onBeforeStart?: () => void;
}

export interface UseOnboardingTourResult {
  tutorialCompleted: boolean;
  isTutorialActive: boolean;
  tutorialDriverRef: MutableRefObject<TutorialDriver | null>;
  startTutorial: () => void;
}

export function useOnboardingTour(_options: UseOnboardingTourOptions): UseOnboardingTourResult {
  const [tutorialCompleted] = useState(false);
  const [isTutorialActive] = useState(false);
  const tutorialDriverRef = useRef<TutorialDriver | null>(null);
  const startTutorial = useCallback(() => {}, []);
  return { tutorialCompleted, isTutorialActive, tutorialDriverRef, startTutorial };
}
