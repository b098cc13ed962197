import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./test/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "tests/browser/**"],
    restoreMocks: true,
    // The first render of a file mounts the editor or the chrome for the first
    // time; on a loaded two-core machine that alone can pass the default 5 s.
    testTimeout: 20_000,
  },
});
