// A chip that shows a key combination.
import "./menus.css";

export function KeyCap({ text }: { text: string }) {
  return <kbd className="qn-keycap">{text}</kbd>;
}
