import type { IconifyIcon, IconifyJSON } from '@iconify/types'

// Catppuccin palette colours used by the program's own drawings.
const BLUE = '#89b4fa'
const GREEN = '#a6e3a1'
const RED = '#f38ba8'
const PEACH = '#fab387'
const YELLOW = '#f9e2af'
const MAUVE = '#cba6f7'
const TEAL = '#94e2d5'
const SKY = '#89dceb'
const LAVENDER = '#b4befe'
const TEXT = '#cdd6f4'

function line(color: string, ...paths: string[]): IconifyIcon {
  const body = paths
    .map((d) => `<path fill="none" stroke="${color}" stroke-linecap="round" stroke-linejoin="round" stroke-width="1.2" d="${d}"/>`)
    .join('')
  return { body, width: 16, height: 16 }
}

/** A round badge with a short label, for the distributions without a drawing of their own. */
function badge(color: string, label: string): IconifyIcon {
  return {
    body: `<circle cx="8" cy="8" r="6.4" fill="none" stroke="${color}" stroke-width="1.2"/>`
      + `<text x="8" y="10.6" fill="${color}" font-family="sans-serif" font-size="7" font-weight="700" text-anchor="middle">${label}</text>`,
    width: 16,
    height: 16,
  }
}

const SERVER = line(BLUE, 'M2.5 2.5h11v4.5h-11zM2.5 9h11v4.5h-11z', 'M5 4.75h.01M5 11.25h.01')
const TUX = line(TEXT, 'M8 1.8c-1.8 0-2.6 1.5-2.6 3.3 0 1.4-1.9 3.2-1.9 5.6 0 2.2 2 3.5 4.5 3.5s4.5-1.3 4.5-3.5c0-2.4-1.9-4.2-1.9-5.6 0-1.8-.8-3.3-2.6-3.3z', 'M6.9 4.6h.01M9.1 4.6h.01M7.2 6.2 8 6.8l.8-.6')
const TRASH = line(RED, 'M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 9h5.8l.6-9', 'M7 7v4.5M9 7v4.5')
const BOOKMARK = line(YELLOW, 'M4.5 2.5h7v11L8 11l-3.5 2.5z')

/** The program's own icons, registered beside the set under the same prefix. */
export const ADDED_ICONS: Readonly<Record<string, IconifyIcon>> = {
  'server': SERVER,
  'network': line(TEAL, 'M8 2.5v4M8 6.5 3.5 10M8 6.5l4.5 3.5M8 6.5V10', 'M2 10h3v3.5H2zM6.5 10h3v3.5h-3zM11 10h3v3.5h-3z'),
  'connection': line(GREEN, 'M5.5 10.5 10.5 5.5', 'M7 4l1.5-1.5a2.8 2.8 0 0 1 4 4L11 8M9 12l-1.5 1.5a2.8 2.8 0 0 1-4-4L5 8'),
  'settings': line(TEXT, 'M8 5.8a2.2 2.2 0 1 0 0 4.4 2.2 2.2 0 0 0 0-4.4z', 'M8 1.8v1.7M8 12.5v1.7M1.8 8h1.7M12.5 8h1.7M3.6 3.6l1.2 1.2M11.2 11.2l1.2 1.2M3.6 12.4l1.2-1.2M11.2 4.8l1.2-1.2'),
  'disconnect': line(RED, 'M6 3H3.5A1.5 1.5 0 0 0 2 4.5v7A1.5 1.5 0 0 0 3.5 13H6', 'M10.5 5l3 3-3 3M13.5 8H6'),
  'laptop': line(LAVENDER, 'M3.5 3.5h9v6.5h-9z', 'M1.5 12.5h13'),
  'computer': line(LAVENDER, 'M2 2.5h12v8H2z', 'M6 13.5h4M8 10.5v3'),
  'wsl': line(SKY, 'M2 2.5h12v11H2z', 'M2 5h12', 'M4.5 7.5 6.5 9.5l-2 2M8 11.5h3'),
  'linux': TUX,
  'tux': TUX,
  'ubuntu': badge(PEACH, 'U'),
  'debian': badge(RED, 'D'),
  'arch': line(BLUE, 'M8 1.8 2.2 14.2c1.6-1 3.4-1.7 5.8-1.7s4.2.7 5.8 1.7z'),
  'fedora': badge(BLUE, 'F'),
  'opensuse': badge(GREEN, 'S'),
  'alpine': line(SKY, 'M1.5 13 6 5l3 5 2-3 3.5 6z'),
  'kali': badge(SKY, 'K'),
  'gentoo': badge(MAUVE, 'G'),
  'nixos': badge(SKY, 'N'),
  'mint': badge(GREEN, 'M'),
  'manjaro': line(GREEN, 'M2.5 2.5h7v11h-7zM11 6h2.5v7.5H11z'),
  'void': badge(GREEN, 'V'),
  'redhat': badge(RED, 'R'),
  'rocky': badge(GREEN, 'Ro'),
  'alma': badge(YELLOW, 'A'),
  'centos': badge(MAUVE, 'C'),
  'popos': badge(TEAL, 'P'),
  'download': line(GREEN, 'M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10'),
  'upload': line(BLUE, 'M8 10V2M4.5 5.5 8 2l3.5 3.5M3 13h10'),
  'rename': line(PEACH, 'M10.5 2.5l3 3-8 8H2.5v-3z', 'M9 4l3 3'),
  'refresh': line(TEAL, 'M13 8a5 5 0 1 1-1.5-3.5', 'M13 2.5V5h-2.5'),
  'delete': TRASH,
  'trash': TRASH,
  'select-all': line(LAVENDER, 'M2.5 2.5h11v11h-11z', 'M5 8l2 2 4-4'),
  'copy': line(TEXT, 'M5.5 5.5h8v8h-8z', 'M10.5 5.5v-3h-8v8h3'),
  'bookmark': BOOKMARK,
  'bookmark-filled': { body: BOOKMARK.body.replace('fill="none"', `fill="${YELLOW}"`), width: 16, height: 16 },
  'terminal': line(GREEN, 'M2 2.5h12v11H2z', 'M4.5 6 7 8.5 4.5 11M8.5 11h3'),
  'search': line(SKY, 'M7 2.5a4.5 4.5 0 1 0 0 9 4.5 4.5 0 0 0 0-9z', 'M10.3 10.3 13.5 13.5'),
  'compare': line(MAUVE, 'M2.5 2.5h4.5v11H2.5zM9 2.5h4.5v11H9z', 'M4 6h1.5M10.5 6H12M4 9h1.5M10.5 9H12'),
  'new-file': line(BLUE, 'M9 1.8H4a1 1 0 0 0-1 1v10.4a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1V5.8z', 'M9 1.8v4h4M8 8v4M6 10h4'),
  'new-folder': line(YELLOW, 'M1.8 4.5A1.2 1.2 0 0 1 3 3.3h3l1.5 1.5H13a1.2 1.2 0 0 1 1.2 1.2v6.5a1.2 1.2 0 0 1-1.2 1.2H3a1.2 1.2 0 0 1-1.2-1.2z', 'M8 7.5v4M6 9.5h4'),
  'eye': line(TEAL, 'M1.5 8S4 3.5 8 3.5 14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z', 'M8 6.2a1.8 1.8 0 1 0 0 3.6 1.8 1.8 0 0 0 0-3.6z'),
  'code': line(MAUVE, 'M5.5 4.5 2 8l3.5 3.5M10.5 4.5 14 8l-3.5 3.5M9 3l-2 10'),
  'shield': line(GREEN, 'M8 1.8 2.8 3.8v4.1c0 3.1 2.2 5.3 5.2 6.3 3-1 5.2-3.2 5.2-6.3V3.8z', 'M5.8 8 7.3 9.5 10.3 6.5'),
  'package': line(PEACH, 'M8 1.8 2.5 4.6v6.8L8 14.2l5.5-2.8V4.6z', 'M2.5 4.6 8 7.4l5.5-2.8M8 7.4v6.8'),
  'sync': line(BLUE, 'M2.5 6.5A5.5 5.5 0 0 1 12.6 4.4', 'M12.8 2v2.6h-2.6', 'M13.5 9.5A5.5 5.5 0 0 1 3.4 11.6', 'M3.2 14v-2.6h2.6'),
}

/** The icon that "globe" and "remote" copy, when the set has it. */
export const GLOBE_SOURCE_ICON = 'http'

/**
 * The collection to register: the set's own icons plus the program's
 * additions ("globe" and "remote" as copies of the set's web icon).
 */
export function withAddedIcons(set: IconifyJSON): IconifyJSON {
  const icons: Record<string, IconifyIcon> = { ...set.icons }
  const web = set.icons[GLOBE_SOURCE_ICON]
  if (web) {
    icons.globe = web
    icons.remote = web
  }
  Object.assign(icons, ADDED_ICONS)
  return { ...set, icons }
}
