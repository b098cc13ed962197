import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

/** Renders the window's page, once, in strict mode. */
export function mountPage(rootElement: HTMLElement, Page: ComponentType): void {
  createRoot(rootElement).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
