// How a click on a task opens it, shared by the manage views: with one click
// set it opens at once, otherwise a click selects and a double click opens.
export interface ClickOpen {
  onClick(): void;
  onDoubleClick(): void;
}

export function clickOpenProps(openClicks: number, id: string, onOpen: (id: string) => void, onSelect: (id: string) => void): ClickOpen {
  return {
    onClick: () => (openClicks === 1 ? onOpen(id) : onSelect(id)),
    onDoubleClick: () => {
      if (openClicks !== 1) onOpen(id);
    },
  };
}
