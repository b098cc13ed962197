// The onboarding tour on a first start and the update notice after it: the
// test build asks a local HTTPS server (its certificate trusted by the test
// build only) for the latest version, and the download page goes to the
// desktop's https handler, here a script that records what it was given.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Desktop, waitFor } from "./lib/desktop.mjs";
import { App } from "./lib/app.mjs";
import { Tray } from "./lib/tray.mjs";
import {
  APP_ORIGIN, VERSION_PATH, makeCertificate, startVersionServer, installRecordingHandler, popover,
  clickElement, clickThroughTour, recordCommands, sentCommands, dialogNamed, isGone, keysTo,
} from "./lib/update.mjs";

const MESSAGE = "A new version 0.0.28 is available!\n\nCurrent version: 0.0.27\n\nWould you like to download it now?";

describe("first start: the tour, then the update notice", () => {
  let d, app, server, handler, wd;
  before(async () => {
    d = await new Desktop().start();
    const tls = makeCertificate(join(d.root, "tls"));
    server = await startVersionServer(tls, "0.0.28\n");
    handler = installRecordingHandler(d);
    app = await App.start(d, {
      automation: true,
      env: {
        INKVEIL_TEST_UPDATE_URL: server.versionUrl,
        INKVEIL_TEST_DOWNLOAD_URL: server.downloadUrl,
        INKVEIL_TEST_TLS_CERT: tls.cert,
      },
    });
    wd = await app.webdriver();
    await wd.useWindow("main");
  });
  after(async () => {
    await app?.kill();
    await server?.close();
    await d?.stop();
  });

  test("the tour opens by itself and its Next buttons lead to its end", async () => {
    const first = await waitFor("tour opened", () => popover(wd), { timeout: 40000, interval: 250 });
    assert.equal(first.title, "Welcome to Inkveil");
    const m = first.progress.match(/^1 \/ (\d+)$/);
    assert.ok(m, first.progress);
    const total = Number(m[1]);
    assert.ok(total >= 6 && total <= 19, first.progress);
    assert.equal(await wd.execute("return localStorage.getItem('inkveil_tutorial_completed')"), null);
    assert.equal(server.requests.length, 0, "no check while the tour runs");

    const titles = await clickThroughTour(wd, { beforeLastClick: () => recordCommands(wd) });
    assert.equal(titles.length, total);
    assert.equal(titles[1], "Your drawing canvas");
    assert.deepEqual(titles.slice(-4), ["Hide the app", "Toggle transparency", "Clear the current page", "You are ready"]);
    assert.equal(await wd.execute("return localStorage.getItem('inkveil_tutorial_completed')"), "true");
  });

  test("the notice fetches 0.0.28 over HTTPS and asks; Install latest version hands the download page to the handler", async () => {
    const dialog = await dialogNamed(d, "Update Available", { timeout: 20000 });
    assert.equal(server.requests.length, 1, JSON.stringify(server.requests));
    const [req] = server.requests;
    assert.match(req.path, new RegExp(`^${VERSION_PATH.replace(/\./g, "\\.")}\\?\\d{13}$`));
    assert.equal(req.origin, APP_ORIGIN);
    assert.deepEqual(await sentCommands(wd, "plugin:dialog|ask"), [{
      message: MESSAGE, title: "Update Available", kind: "info", okLabel: "Install latest version", cancelLabel: "Skip this version",
    }]);
    assert.deepEqual(handler.opened(), []);

    // Return answers the default button, "Install latest version".
    await keysTo(d, dialog, "Return");
    const opened = await waitFor("download page handed to the handler", () => {
      const urls = handler.opened();
      return urls.length ? urls : null;
    });
    assert.deepEqual(opened, [server.downloadUrl]);
    assert.ok(await waitFor("dialog closed", () => isGone(d, dialog)));
    assert.deepEqual(await sentCommands(wd, "plugin:opener|open_url"), [{ url: server.downloadUrl }]);
  });

  test("the tray's Show Instruction replays the tour; its end checks again and the same version is offered again", async () => {
    const tray = new Tray(d);
    await tray.click("Show Instruction");
    const first = await waitFor("tour replayed", () => popover(wd), { timeout: 15000, interval: 200 });
    assert.equal(first.title, "Welcome to Inkveil");
    assert.match(first.progress, /^1 \/ \d+$/);

    await clickElement(wd, ".driver-popover-close-btn");
    await waitFor("tour closed", async () => (await popover(wd)) === null);
    assert.equal(await wd.execute("return localStorage.getItem('inkveil_tutorial_completed')"), "true");

    // Installing remembered nothing: the check after the replay asks again.
    const dialog = await dialogNamed(d, "Update Available", { timeout: 20000 });
    assert.equal(server.requests.length, 2);
    await keysTo(d, dialog, "Escape");
    await waitFor("dialog closed", () => isGone(d, dialog));
    assert.deepEqual(handler.opened(), [server.downloadUrl], "dismissing opens nothing");
  });
});
