// The list of chats in full-screen mode: search, folders that open and
// close and are renamed in place, the loose chats, and deletion.
import { useState } from "react";
import { t } from "../../core/texts";
import { chatTitle, grouped, renameFolder, toggleFolder, ungroup, updateAssistant, type AssistantSection, type Chat } from "../chats";

export interface ChatListProps {
  section: AssistantSection;
  onOpen: (id: string) => void;
  onNew: () => void;
  onDelete: (chat: Chat) => void;
}

function Row({ chat, open, onOpen, onDelete }: { chat: Chat; open: boolean; onOpen: () => void; onDelete: () => void }) {
  return (
    <div className="qn-as-row" data-chat-row={chat.id} data-open={open ? "" : undefined}>
      <button type="button" className="qn-as-row-title" onClick={onOpen}>
        {chatTitle(chat)}
      </button>
      <button type="button" className="qn-as-row-x" title={t("panel.delete_chat")} onClick={onDelete}>
        ✕
      </button>
    </div>
  );
}

export function ChatList({ section, onOpen, onNew, onDelete }: ChatListProps) {
  const [query, setQuery] = useState("");
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const q = query.trim().toLowerCase();
  const match = (c: Chat) => !q || chatTitle(c).toLowerCase().includes(q);
  const { folders, loose } = grouped(section);
  const row = (c: Chat) => <Row key={c.id} chat={c} open={c.id === section.openId} onOpen={() => onOpen(c.id)} onDelete={() => onDelete(c)} />;
  const saveName = () => {
    if (renaming) updateAssistant((s) => renameFolder(s, renaming.id, renaming.name));
    setRenaming(null);
  };
  return (
    <nav className="qn-as-list" data-chat-list>
      <input
        className="qn-as-search"
        placeholder={t("panel.search")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            setQuery("");
          }
        }}
      />
      <button type="button" className="qn-as-list-new" onClick={onNew}>
        {t("panel.list_new")}
      </button>
      {section.chats.length === 0 && <p className="qn-dim">{t("panel.list_empty")}</p>}
      {folders.map(({ folder, chats }) => (
        <div key={folder.id} className="qn-as-folder">
          <div className="qn-as-folder-head">
            <button type="button" onClick={() => updateAssistant((s) => toggleFolder(s, folder.id))}>
              {folder.open ? "▾" : "▸"}
            </button>
            {renaming?.id === folder.id ? (
              <input
                autoFocus
                value={renaming.name}
                onChange={(e) => setRenaming({ id: folder.id, name: e.target.value })}
                onBlur={saveName}
                onKeyDown={(e) => {
                  if (e.key === "Enter") saveName();
                  if (e.key === "Escape") setRenaming(null);
                }}
              />
            ) : (
              <span title={t("panel.folder_tip")} onDoubleClick={() => setRenaming({ id: folder.id, name: folder.name })}>
                {folder.name} <span className="qn-dim">{chats.length}</span>
              </span>
            )}
            <button type="button" title={t("panel.ungroup")} onClick={() => updateAssistant((s) => ungroup(s, folder.id))}>
              ⊘
            </button>
          </div>
          {folder.open && chats.filter(match).map(row)}
        </div>
      ))}
      {folders.length > 0 && loose.length > 0 && <div className="qn-dim qn-as-loose">{t("panel.no_folder")}</div>}
      {loose.filter(match).map(row)}
    </nav>
  );
}
