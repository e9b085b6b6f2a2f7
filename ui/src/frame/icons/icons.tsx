// A small set of stroke icons drawn in the text colour, so they follow the
// theme and the button they sit in. All share one 24-unit grid.
import type { ReactNode } from "react";
import type { Area } from "../../core/model/types";

export interface IconProps {
  /** Edge length in px; 16 in dense rows, 18 in the header. */
  size?: number;
  className?: string;
}

function Icon({ size = 16, className, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {children}
    </svg>
  );
}

export const ManageIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3.5" y="4" width="17" height="16" rx="2.5" />
    <path d="M9 4v16M3.5 9.5H9M3.5 14.5H9M12.5 9h5M12.5 13h3.5" />
  </Icon>
);

export const NotesIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M6 3.5h8.5L19 8v11.5a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1Z" />
    <path d="M14 3.5V8.5h5M8.5 12.5h7M8.5 16h5" />
  </Icon>
);

export const CanvasIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3.5" y="3.5" width="17" height="17" rx="2.5" />
    <circle cx="9" cy="9.5" r="2" />
    <path d="m4 17.5 4.5-4.5 3.5 3.5 3-3 5 5" />
  </Icon>
);

export const EditIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="3" y="5" width="18" height="14" rx="2.5" />
    <path d="M3 9h18M7.5 5l-1.5 4M12.5 5 11 9M17.5 5 16 9" />
    <path d="m10.5 12.2 3.8 2.3-3.8 2.3Z" />
  </Icon>
);

export const ThreeIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 3 20 7.5v9L12 21l-8-4.5v-9Z" />
    <path d="M4 7.5 12 12l8-4.5M12 12v9" />
  </Icon>
);

export const ReviewIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4.5 5.5h15a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H10l-4.5 3.5v-3.5h-1a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1Z" />
    <path d="m9 11 2 2 4-4" />
  </Icon>
);

export const PaletteIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M4 6.5h10M4 12h16M4 17.5h7" />
    <path d="m17 4 2 2.5L17 9" />
  </Icon>
);

export const HelpIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="8.5" />
    <path d="M9.6 9.4a2.5 2.5 0 0 1 4.8 1c0 1.7-2.4 2.1-2.4 3.6" />
    <path d="M12 17.2v.1" />
  </Icon>
);

export const SettingsIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7M16.8 7.2l1.7-1.7" />
    <circle cx="12" cy="12" r="6.6" />
  </Icon>
);

export const AssistantIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 3.5 13.8 9 19.5 10.5 13.8 12 12 17.5 10.2 12 4.5 10.5 10.2 9Z" />
    <path d="M18.5 16v4M16.5 18h4" />
  </Icon>
);

export const PlusIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 5v14M5 12h14" />
  </Icon>
);

export const CloseIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="m6.5 6.5 11 11M17.5 6.5l-11 11" />
  </Icon>
);

/** The icon of each work area, for the switcher and the area placeholders. */
export const AREA_ICON: Readonly<Record<Area, (p: IconProps) => ReactNode>> = {
  manage: ManageIcon,
  notes: NotesIcon,
  canvas: CanvasIcon,
  edit: EditIcon,
  three: ThreeIcon,
  review: ReviewIcon,
};

export function AreaIcon({ area, ...rest }: IconProps & { area: Area }) {
  const Draw = AREA_ICON[area];
  return <Draw {...rest} />;
}
