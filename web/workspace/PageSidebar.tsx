import { useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { ArrowLeft, ChevronLeft, Menu, MessageSquare, Pen, Pin, PinOff, Plus, Trash2 } from "lucide-react";
import { Button } from "../Button";
import { mergeClassNames } from "../mergeClassNames";
import { groupPagesByAge, type ChatRecord, type PageGroups, type PageRecord } from "./pageBook";
import styles from "./PageSidebar.module.css";

export interface PageSidebarProps {
  chats: ChatRecord[];
  activeChatId: string;
  activePageId: string;
  isOpen: boolean;
  onToggle: () => void;
  onSelectChat: (id: string) => void;
  onNewChat: () => void;
  onDeleteChat: (id: string) => void;
  onRenameChat: (id: string, title: string) => void;
  onSelectPage: (id: string) => void;
  onNewPage: () => void;
  onDeletePage: (id: string) => void;
  onTogglePin: (id: string) => void;
  onRenamePage: (id: string, title: string) => void;
}

const SECTIONS: ReadonlyArray<readonly [keyof PageGroups, string]> = [
  ["pinned", "📌 Pinned"],
  ["today", "Today"],
  ["thisWeek", "This Week"],
  ["thisMonth", "This Month"],
  ["older", "Older"],
];

// The time alone for today's calendar date, else the date.
export function formatItemTime(timestamp: number, now: Date = new Date()): string {
  const date = new Date(timestamp);
  if (date.toDateString() === now.toDateString()) {
    return date.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
  }
  return date.toLocaleDateString("en-US", { month: "short", day: "numeric" });
}

// Keeps a click on an action button from selecting its row.
function action(handler: () => void) {
  return (event: MouseEvent) => {
    event.stopPropagation();
    handler();
  };
}

export function PageSidebar(props: PageSidebarProps) {
  const { chats, activeChatId, activePageId, isOpen, onToggle } = props;
  const [view, setView] = useState<"chats" | "pages">("chats");
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editText, setEditText] = useState("");
  // Set once an edit has ended (Enter, Escape or blur), so a blur that follows
  // the field's removal can neither rename after Escape nor rename twice.
  const finished = useRef(false);

  const startEditing = (id: string, title: string) => {
    finished.current = false;
    setEditingId(id);
    setEditText(title);
  };

  const commit = (id: string, rename: (id: string, title: string) => void) => {
    if (finished.current || editingId !== id) return;
    finished.current = true;
    const title = editText.trim();
    if (title) rename(id, title);
    setEditingId(null);
  };

  const titleField = (id: string, className: string, rename: (id: string, title: string) => void): ReactNode => (
    <input
      className={className}
      value={editText}
      autoFocus
      onChange={(event) => setEditText(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onBlur={() => commit(id, rename)}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === "Enter") {
          commit(id, rename);
        } else if (event.key === "Escape") {
          finished.current = true;
          setEditingId(null);
        }
      }}
    />
  );

  const actionButton = (title: string, icon: ReactNode, onClick: () => void) => (
    <Button variant="ghost" size="icon-sm" className={styles.actionBtn} title={title} onClick={action(onClick)}>
      {icon}
    </Button>
  );

  const chatsView = (
    <>
      <div className={styles.header}>
        <h2 className={styles.logo}>
          <MessageSquare size={18} /> Chats
        </h2>
        <Button variant="ghost" size="icon-sm" className={styles.newPageBtn} title="New chat" onClick={props.onNewChat}>
          <Plus size={18} />
        </Button>
      </div>
      <div className={styles.chatList}>
        {chats.map((chat) => {
          const editing = editingId === chat.id;
          return (
            <div key={chat.id} className={mergeClassNames(styles.chatItem, chat.id === activeChatId && styles.active)}>
              <div
                className={styles.chatContent}
                onClick={() => {
                  if (editing) return;
                  props.onSelectChat(chat.id);
                  setView("pages");
                }}
              >
                {editing ? (
                  titleField(chat.id, styles.chatInput, props.onRenameChat)
                ) : (
                  <div className={styles.chatInfo}>
                    <span className={styles.chatTitle}>{chat.title}</span>
                    <span className={styles.chatTime}>{formatItemTime(chat.timestamp)}</span>
                    <span className={styles.chatPages}>{chat.pages.length} pages</span>
                  </div>
                )}
              </div>
              <div className={styles.chatActions}>
                {!editing && actionButton("Rename", <Pen size={14} />, () => startEditing(chat.id, chat.title))}
                {actionButton("Delete", <Trash2 size={14} />, () => {
                  if (chats.length !== 1) props.onDeleteChat(chat.id);
                })}
              </div>
            </div>
          );
        })}
      </div>
    </>
  );

  const activeChat = chats.find((chat) => chat.id === activeChatId);
  const pages = activeChat?.pages ?? [];
  const groups = groupPagesByAge(pages);

  const pageRow = (page: PageRecord) => {
    const editing = editingId === page.id;
    return (
      <div key={page.id} className={mergeClassNames(styles.pageItem, page.id === activePageId && styles.active)}>
        <div
          className={styles.pageContent}
          onClick={() => {
            if (!editing) props.onSelectPage(page.id);
          }}
        >
          {editing ? (
            titleField(page.id, styles.pageInput, props.onRenamePage)
          ) : (
            <div className={styles.pageInfo}>
              <span className={styles.pageTitle}>{page.title}</span>
              <span className={styles.pageTime}>{formatItemTime(page.timestamp)}</span>
            </div>
          )}
        </div>
        <div className={styles.pageActions}>
          {page.isPinned
            ? actionButton("Unpin", <PinOff size={14} />, () => props.onTogglePin(page.id))
            : actionButton("Pin", <Pin size={14} />, () => props.onTogglePin(page.id))}
          {!editing && actionButton("Rename", <Pen size={14} />, () => startEditing(page.id, page.title))}
          {actionButton("Delete", <Trash2 size={14} />, () => {
            if (pages.length !== 1) props.onDeletePage(page.id);
          })}
        </div>
      </div>
    );
  };

  const pagesView = (
    <>
      <div className={styles.header}>
        <Button variant="ghost" size="sm" className={styles.backBtn} title="Back to chats" onClick={() => setView("chats")}>
          <ArrowLeft size={14} /> Chats
        </Button>
        <Button variant="ghost" size="icon-sm" className={styles.newPageBtn} title="New page" onClick={props.onNewPage}>
          <Plus size={18} />
        </Button>
      </div>
      <div className={styles.pageList}>
        {SECTIONS.map(([group, title]) =>
          groups[group].length === 0 ? null : (
            <div key={group} className={styles.section}>
              <div className={styles.sectionTitle}>{title}</div>
              {groups[group].map(pageRow)}
            </div>
          ),
        )}
      </div>
    </>
  );

  const toggleLabel = isOpen ? "Close sidebar" : "Open sidebar";
  return (
    <>
      <Button
        variant="ghost"
        size="icon"
        className={mergeClassNames(styles.toggleBtn, isOpen && styles.open)}
        title={toggleLabel}
        aria-label={toggleLabel}
        onClick={onToggle}
        data-tour="tutorial-sidebar-toggle"
      >
        {isOpen ? <ChevronLeft size={15} /> : <Menu size={15} />}
      </Button>
      <div className={mergeClassNames(styles.sidebar, isOpen && styles.open)}>
        {view === "chats" ? chatsView : pagesView}
      </div>
    </>
  );
}
