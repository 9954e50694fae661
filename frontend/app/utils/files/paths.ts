/** Path rules of the panes: parents, joins, renames and the path bar's segments. */

function slashed(path: string): string {
  return path.replace(/\\/g, '/')
}

function withoutTrailingSlashes(path: string): string {
  return path.replace(/\/+$/, '')
}

/** The parent of a local folder, or null when it has none. */
export function localParent(path: string): string | null {
  const p = withoutTrailingSlashes(slashed(path))
  if (!p || p === '/') return null
  if (p.startsWith('//')) {
    const parts = p.split('/')
    if (parts.length <= 4) return null
    return parts.slice(0, -1).join('/')
  }
  if (/^[A-Za-z]:$/.test(p)) return null
  const at = p.lastIndexOf('/')
  if (at < 0) return null
  const parent = p.slice(0, at)
  if (/^[A-Za-z]:$/.test(parent)) return `${parent}/`
  return parent || '/'
}

/** The parent of a remote folder, or null at the root. */
export function remoteParent(path: string): string | null {
  const p = withoutTrailingSlashes(slashed(path))
  if (!p) return null
  const at = p.lastIndexOf('/')
  if (at < 0) return '/'
  return p.slice(0, at) || '/'
}

/**
 * The one join of a remote folder (or a pane's folder) and a name, the back end's rule: the
 * folder without its trailing "/", one "/", the name ("/a" inside "", "/" or "//"; "/srv/a"
 * inside "/srv" and "/srv/"). Nothing else of either is changed: a backslash is part of a name.
 */
export function joinPath(folder: string, name: string): string {
  return `${withoutTrailingSlashes(folder)}/${name}`
}

/** The folder a path lies in, "/" at the top; null when the path holds no "/". */
export function folderOf(path: string): string | null {
  const p = slashed(path)
  const at = p.lastIndexOf('/')
  if (at < 0) return null
  return p.slice(0, at) || '/'
}

/**
 * The path a rename gives: the last part replaced, its separator kept. With the
 * entry's own name that part is exactly the name, which may hold a backslash
 * (a plain character on a POSIX file system).
 */
export function renamedPath(oldPath: string, newName: string, oldName?: string): string {
  if (oldName && oldPath.length > oldName.length && oldPath.endsWith(oldName)) {
    const separator = oldPath[oldPath.length - oldName.length - 1]
    if (separator === '/' || separator === '\\') return oldPath.slice(0, oldPath.length - oldName.length) + newName
  }
  const at = Math.max(oldPath.lastIndexOf('/'), oldPath.lastIndexOf('\\'))
  if (at < 0) return newName
  return oldPath.slice(0, at + 1) + newName
}

/**
 * The one join of a local folder and a name (a download's destination, a new link): the
 * folder with backslashes read as "/" and no trailing "/", one "/", the name ("/a" inside "",
 * "/" or "\\"; "C:/dir/a" inside "C:\\dir\\"). A remote folder's join is joinPath.
 */
export function localChildPath(folder: string, name: string): string {
  return joinPath(slashed(folder), name)
}

/** The folder an "extract to folder" unpacks into. */
export function extractTarget(folder: string, name: string, remote: boolean): string {
  if (remote) return joinPath(folder, name)
  const separator = folder.includes('/') && !folder.includes('\\') ? '/' : '\\'
  return folder.endsWith(separator) ? folder + name : folder + separator + name
}

/** Normalised for comparing: forward slashes and no trailing slash. */
export function comparablePath(path: string): string {
  return withoutTrailingSlashes(slashed(path))
}

/** Whether `path` is `root` or lies beneath it. */
export function isAtOrUnder(path: string, root: string): boolean {
  const p = comparablePath(path)
  const r = comparablePath(root)
  return p === r || p.startsWith(`${r}/`)
}

export interface Segment {
  label: string
  path: string
  last: boolean
  icon?: 'server' | 'wsl' | string
}

/** Whether a local path is inside the WSL network share, and its distribution. */
export function wslLocation(path: string): { isWsl: boolean; distro: string | null } {
  const p = slashed(path)
  if (!p.toLowerCase().startsWith('//wsl')) return { isWsl: false, distro: null }
  const parts = p.slice(2).split('/').filter(Boolean)
  return { isWsl: true, distro: parts.length >= 2 ? parts[1]! : null }
}

/** The path bar's segments for a pane's folder. */
export function breadcrumbSegments(rawPath: string, pane: 'local' | 'remote'): Segment[] {
  let p = slashed(rawPath || '/')
  if (pane === 'remote') p = p.replace(/\/{2,}/g, '/')
  if (p !== '/') p = p.replace(/\/+$/, '') || '/'
  const segments: Segment[] = []
  const extend = (base: string, parts: string[]) => {
    let current = base
    for (const part of parts) {
      current = current.endsWith('/') ? current + part : `${current}/${part}`
      segments.push({ label: part, path: current, last: false })
    }
  }

  if (p.startsWith('//')) {
    const parts = p.slice(2).split('/').filter(Boolean)
    const first = parts[0] ?? ''
    if (first.toLowerCase().includes('wsl')) {
      if (parts.length === 1) {
        segments.push({ label: 'WSL', path: `//${first}`, last: false, icon: 'wsl' })
      } else {
        const root = `//${first}/${parts[1]}`
        segments.push({ label: parts[1]!, path: root, last: false, icon: parts[1] })
        extend(root, parts.slice(2))
      }
    } else {
      const share = parts[1] ?? ''
      const root = share ? `//${first}/${share}` : `//${first}`
      segments.push({ label: root, path: root, last: false, icon: 'server' })
      extend(root, parts.slice(2))
    }
  } else if (/^[A-Za-z]:/.test(p)) {
    const drive = p.slice(0, 2).toUpperCase()
    const parts = p.slice(2).split('/').filter(Boolean)
    segments.push({ label: parts.length ? drive : `${drive}/`, path: `${drive}/`, last: false })
    extend(`${drive}/`, parts)
  } else if (p.startsWith('/')) {
    segments.push({ label: '/', path: '/', last: false })
    extend('/', p.split('/').filter(Boolean))
  } else {
    const parts = p.split('/').filter(Boolean)
    if (!parts.length) segments.push({ label: p, path: p, last: false })
    else {
      segments.push({ label: parts[0]!, path: parts[0]!, last: false })
      extend(parts[0]!, parts.slice(1))
    }
  }
  segments[segments.length - 1]!.last = true
  return segments
}
