// The program's tray icon as a StatusNotifier host sees it: its label and its
// menu over com.canonical.dbusmenu, read and clicked as a user would.
import { waitFor } from "./desktop.mjs";

function gdbusArgs(dest, path, method, ...args) {
  return ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args];
}

// The first key combination of an entry's `shortcut` property ("aas").
function shortcutOf(props) {
  const m = props.match(/'shortcut': <\[\[([^\]]*)\]/);
  return m ? [...m[1].matchAll(/'([^']*)'/g)].map((k) => k[1]) : null;
}

export class Tray {
  constructor(desktop) {
    this.d = desktop;
  }

  async locate() {
    return waitFor("tray item registered", async () => {
      const out = await this.d.text("gdbus", gdbusArgs("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
      const m = out.match(/'([^'/]+)(\/[^']*)'/);
      if (!m) return null;
      this.service = m[1];
      this.path = m[2];
      const menu = await this.itemProp("Menu");
      const mp = menu.match(/objectpath '([^']+)'|'(\/[^']+)'/);
      this.menuPath = mp[1] || mp[2];
      return true;
    }, { timeout: 20000 });
  }

  async itemProp(name) {
    return this.d.text("gdbus", gdbusArgs(this.service, this.path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name));
  }

  // The text beside the icon (empty when none).
  async label() {
    if (!this.service) await this.locate();
    const out = await this.itemProp("XAyatanaLabel");
    const m = out.match(/<'(.*)'>/);
    return m ? m[1] : "";
  }

  async iconName() {
    if (!this.service) await this.locate();
    const out = await this.itemProp("IconName");
    const m = out.match(/<'(.*)'>/);
    return m ? m[1] : "";
  }

  // Menu entries in depth-first order: { id, label, enabled, visible, separator, submenu, depth, shortcut },
  // shortcut being the protocol's own key list (["Control", "Shift", "d"]) or null.
  async menu() {
    if (!this.service) await this.locate();
    await this.d.text("gdbus", gdbusArgs(this.service, this.menuPath, "com.canonical.dbusmenu.AboutToShow", "0")).catch(() => {});
    const out = await this.d.text("gdbus", gdbusArgs(this.service, this.menuPath, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"));
    const entries = [];
    let depth = 0;
    // Walk the text: "(id, {props}, [" opens a node; "]" closes its children.
    const re = /\((\d+), \{([^{}]*)\}, (?:@av )?\[|\]/g;
    let m;
    while ((m = re.exec(out))) {
      if (m[0] === "]") {
        depth--;
        continue;
      }
      const props = m[2];
      const str = (k) => (props.match(new RegExp(`'${k}': <'((?:[^'\\\\]|\\\\.)*)'>`)) || [])[1];
      const bool = (k, dflt) => {
        const b = props.match(new RegExp(`'${k}': <(true|false)>`));
        return b ? b[1] === "true" : dflt;
      };
      if (m[1] !== "0") {
        entries.push({
          id: Number(m[1]),
          label: (str("label") || "").replace(/\\t/g, "\t").replace(/\\(.)/g, "$1").replace(/_(.)/g, "$1"),
          enabled: bool("enabled", true),
          visible: bool("visible", true),
          separator: str("type") === "separator",
          submenu: str("children-display") === "submenu",
          depth: depth - 1,
          shortcut: shortcutOf(props),
        });
      }
      depth++;
    }
    return entries.filter((e) => e.visible);
  }

  async find(label) {
    const e = (await this.menu()).find((x) => x.label === label || x.label.startsWith(label + "\t") || x.label.startsWith(label + " "));
    if (!e) throw new Error(`no tray entry "${label}"`);
    return e;
  }

  async click(label) {
    const e = await this.find(label);
    await this.d.text("gdbus", gdbusArgs(this.service, this.menuPath, "com.canonical.dbusmenu.Event", String(e.id), "clicked", "<int32 0>", "0"));
  }
}
