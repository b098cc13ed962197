export interface ShortcutsModalProps {
  isOpen: boolean;
  onClose: () => void;
}

export function ShortcutsModal(_props: ShortcutsModalProps) {
  return null;
}
