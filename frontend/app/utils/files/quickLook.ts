export type QuickLookKind = 'image' | 'svg' | 'markdown' | 'json' | 'audio' | 'video' | 'pdf' | 'code' | 'binary'

const words = (text: string) => new Set(text.split(' '))

const KIND_EXTENSIONS: readonly (readonly [QuickLookKind, ReadonlySet<string>])[] = [
  ['image', words('png jpg jpeg gif webp bmp ico avif')],
  ['svg', words('svg')],
  ['markdown', words('md markdown mdown mkd')],
  ['json', words('json geojson jsonld map')],
  ['audio', words('mp3 wav ogg flac aac m4a wma')],
  ['video', words('mp4 webm mov mkv ogv')],
  ['pdf', words('pdf')],
  ['code', words('ts js jsx tsx vue rs py go html htm css scss sass less yaml yml toml xml sh bash zsh ps1 bat cmd sql c cpp cc h hpp java kt php rb lua swift dart env gitignore dockerfile makefile lock log txt csv tsv conf ini diff patch')],
]

const CODE_NAMES = words('dockerfile makefile license')

const MEDIA_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  bmp: 'image/bmp', ico: 'image/x-icon', mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg',
  flac: 'audio/flac', aac: 'audio/aac', m4a: 'audio/mp4', mp4: 'video/mp4', webm: 'video/webm',
  pdf: 'application/pdf',
}

export const SVG_MEDIA_TYPE = 'image/svg+xml'

/** The part of a name after its last dot, lower-cased; "" without a dot. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

export function quickLookKind(name: string): QuickLookKind {
  const extension = extensionOf(name)
  const lower = name.toLowerCase()
  for (const [kind, extensions] of KIND_EXTENSIONS) {
    if (extension && extensions.has(extension)) return kind
    if (kind === 'code' && (lower.startsWith('.') || CODE_NAMES.has(lower))) return kind
  }
  return 'binary'
}

/** Whether a kind is read as bytes (and shown from a blob) rather than as text. */
export const isByteKind = (kind: QuickLookKind) => kind === 'image' || kind === 'audio' || kind === 'video' || kind === 'pdf'

export function mediaType(extension: string): string {
  return MEDIA_TYPES[extension] ?? 'application/octet-stream'
}

export function kindLabel(kind: QuickLookKind, name: string): string {
  const extension = extensionOf(name).toUpperCase()
  switch (kind) {
    case 'image': return `${extension} Image`
    case 'svg': return 'SVG Vector'
    case 'markdown': return 'Markdown'
    case 'json': return 'JSON Data'
    case 'audio': return `${extension} Audio`
    case 'video': return `${extension} Video`
    case 'pdf': return 'PDF Document'
    case 'code': return `${extension || 'Source'} File`
    default: return 'Binary File'
  }
}

export function kindEmoji(kind: QuickLookKind): string {
  switch (kind) {
    case 'image':
    case 'svg': return '🖼️'
    case 'markdown': return '📝'
    case 'json': return '{ }'
    case 'audio': return '🎵'
    case 'video': return '🎬'
    default: return '📄'
  }
}

export const MIN_ZOOM = 0.25
export const MAX_ZOOM = 4
export const ZOOM_STEP = 0.25

export function zoomed(zoom: number, direction: 1 | -1): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom + direction * ZOOM_STEP))
}
