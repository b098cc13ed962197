import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { StorageNotice } from "./StorageNotice";
import { storageHealth, type UnreadableDrawings } from "./storageHealth";

afterEach(() => storageHealth.dismissUnreadable());

describe("the notice about unreadable drawings", () => {
  it.each<[string, UnreadableDrawings, RegExp]>([
    [
      "names the file they were kept in",
      { whole: true, file: "/home/u/.local/share/app/unreadable-drawings-2.json", key: null, failure: null },
      /^Inkveil started with new pages\. The drawings as they were stored are kept in the file "\/home\/u\/\.local\/share\/app\/unreadable-drawings-2\.json"\.$/,
    ],
    [
      "tells why no file was written and the key holding them instead",
      { whole: false, file: null, key: "excalidraw_chats_backup_3", failure: "Permission denied (os error 13)" },
      /^What could not be read was left out of its pages\. They could not be kept in a file \(Permission denied \(os error 13\)\), so they are kept in local storage under "excalidraw_chats_backup_3" until the next start\.$/,
    ],
    [
      "says they stay in place when they could be kept nowhere",
      { whole: true, file: null, key: null, failure: "No space left on device (os error 28)" },
      /They could not be kept in a file \(No space left on device \(os error 28\)\) nor in local storage, so they stay where they are and nothing is saved over them\.$/,
    ],
  ])("%s", (_name, unreadable, text) => {
    render(<StorageNotice />);
    act(() => storageHealth.unreadable(unreadable));
    expect(screen.getByTestId("unreadable-notice").querySelectorAll("p")[1].textContent).toMatch(text);
  });
});
