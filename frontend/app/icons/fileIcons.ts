/** The icon set's prefix; every file-icon name carries it. */
export const ICON_PREFIX = 'catppuccin:'

function table(groups: Record<string, readonly string[]>): ReadonlyMap<string, string> {
  const map = new Map<string, string>()
  for (const [icon, names] of Object.entries(groups)) {
    for (const name of names) map.set(name, icon)
  }
  return map
}

/** Whole file names (lower case) with an icon of their own. */
export const EXACT_NAME_ICONS = table({
  'package-json': ['package.json', 'package-lock.json'],
  'cargo': ['cargo.toml'],
  'cargo-lock': ['cargo.lock'],
  'docker': ['dockerfile'],
  'docker-compose': ['docker-compose.yml', 'docker-compose.yaml'],
  'docker-ignore': ['.dockerignore'],
  'git': ['.gitignore', '.gitattributes', '.gitmodules'],
  'env': ['.env', '.env.local', '.env.development', '.env.production', '.env.example'],
  'typescript-config': ['tsconfig.json'],
  'javascript-config': ['jsconfig.json'],
  'markdown': ['readme.md', 'readme'],
  'license': ['license', 'license.md', 'license.txt', 'licence'],
  'makefile': ['makefile', 'justfile'],
  'nuxt': ['nuxt.config.ts', 'nuxt.config.js'],
  'tailwind': ['tailwind.config.js', 'tailwind.config.ts'],
  'vite': ['vite.config.ts', 'vite.config.js'],
  'next': ['next.config.js', 'next.config.mjs'],
  'editorconfig': ['.editorconfig'],
  'text': ['robots.txt'],
  'config': ['.prettierrc', '.eslintrc'],
  'tauri': ['tauri.conf.json'],
})

/** Folder names (lower case) with an icon of their own; "-open" is added while open. */
export const FOLDER_NAME_ICONS = table({
  'folder-src': ['src', 'source', 'sources'],
  'folder-dist': ['dist', 'build', 'out', '.output', 'target'],
  'folder-node': ['node_modules'],
  'folder-git': ['.git'],
  'folder-github': ['.github'],
  'folder-docs': ['docs', 'doc', 'documentation'],
  'folder-config': ['config', 'configs', '.config'],
  'folder-public': ['public', 'static'],
  'folder-assets': ['assets'],
  'folder-components': ['components'],
  'folder-images': ['images', 'img', 'icons'],
  'folder-download': ['download', 'downloads'],
  'folder-database': ['db', 'database'],
  'folder-docker': ['docker', '.docker'],
  'folder-tests': ['tests', 'test', '__tests__', 'spec'],
  'folder-api': ['api', 'apis', 'routes'],
  'folder-server': ['server'],
  'folder-app': ['app'],
  'folder-scripts': ['scripts'],
  'folder-shared': ['shared'],
  'folder-temp': ['temp', 'tmp', 'cache'],
  'folder-vscode': ['.vscode'],
})

/** Extensions (lower case, without the dot). */
export const EXTENSION_ICONS = table({
  'typescript': ['ts'],
  'typescript-react': ['tsx'],
  'javascript': ['js', 'mjs', 'cjs'],
  'javascript-react': ['jsx'],
  'vue': ['vue'],
  'svelte': ['svelte'],
  'json': ['json', 'jsonc', 'json5'],
  'rust': ['rs'],
  'python': ['py', 'pyw'],
  'python-compiled': ['pyc'],
  'go': ['go'],
  'c': ['c', 'h'],
  'cpp': ['cpp', 'hpp', 'cc', 'cxx'],
  'csharp': ['cs'],
  'java': ['java', 'jar', 'class'],
  'kotlin': ['kt', 'kts'],
  'swift': ['swift'],
  'php': ['php'],
  'ruby': ['rb'],
  'dart': ['dart'],
  'lua': ['lua'],
  'r': ['r'],
  'zig': ['zig'],
  'nim': ['nim'],
  'elixir': ['ex', 'exs'],
  'erlang': ['erl', 'hrl'],
  'clojure': ['clj'],
  'scala': ['scala'],
  'html': ['html', 'htm'],
  'css': ['css'],
  'sass': ['scss', 'sass'],
  'less': ['less'],
  'postcss': ['postcss'],
  'yaml': ['yaml', 'yml'],
  'toml': ['toml'],
  'xml': ['xml'],
  'database': ['sql', 'sqlite', 'db'],
  'config': ['ini', 'conf', 'cfg'],
  'markdown': ['md', 'markdown'],
  'markdown-mdx': ['mdx'],
  'text': ['txt', 'text'],
  'log': ['log'],
  'pdf': ['pdf'],
  'bash': ['sh', 'bash', 'zsh'],
  'powershell': ['ps1', 'psm1'],
  'batch': ['bat', 'cmd'],
  'svg': ['svg'],
  'image': ['png', 'jpg', 'jpeg', 'gif', 'webp', 'ico', 'bmp', 'tiff'],
  'video': ['mp4', 'mkv', 'webm', 'avi', 'mov'],
  'audio': ['mp3', 'wav', 'ogg', 'flac', 'm4a'],
  'zip': ['zip', 'tar', 'gz', 'tgz', 'bz2', 'xz', '7z', 'rar'],
  'binary': ['iso', 'bin', 'exe', 'dll', 'so', 'dylib'],
})

const COMPRESSED_TAR_SUFFIXES = ['.tar.gz', '.tar.bz2', '.tar.xz']

/** The icon (with its prefix) of a file or folder row. */
export function fileIconName(name: string, isDir = false, isOpen = false): string {
  const lower = name.trim().toLowerCase()
  if (isDir) {
    const icon = FOLDER_NAME_ICONS.get(lower)
    if (icon) return ICON_PREFIX + (isOpen ? `${icon}-open` : icon)
    return ICON_PREFIX + (isOpen ? 'folder-open' : 'folder')
  }
  const exact = EXACT_NAME_ICONS.get(lower)
  if (exact) return ICON_PREFIX + exact
  if (lower.endsWith('.d.ts')) return `${ICON_PREFIX}typescript-def`
  if (COMPRESSED_TAR_SUFFIXES.some((suffix) => lower.endsWith(suffix))) return `${ICON_PREFIX}zip`
  const dot = lower.lastIndexOf('.')
  if (dot >= 0 && dot < lower.length - 1) {
    const icon = EXTENSION_ICONS.get(lower.slice(dot + 1))
    if (icon) return ICON_PREFIX + icon
  }
  return `${ICON_PREFIX}file`
}

/** Distribution keys in the order they are tried, with their icon where it differs. */
const DISTRIBUTION_KEYS: readonly (readonly [string, string])[] = [
  ['ubuntu', 'ubuntu'], ['debian', 'debian'], ['arch', 'arch'], ['fedora', 'fedora'],
  ['suse', 'opensuse'], ['alpine', 'alpine'], ['kali', 'kali'], ['gentoo', 'gentoo'],
  ['nix', 'nixos'], ['manjaro', 'manjaro'], ['void', 'void'], ['rocky', 'rocky'],
  ['alma', 'alma'], ['centos', 'centos'], ['redhat', 'redhat'], ['rhel', 'redhat'],
  ['mint', 'mint'], ['pop', 'popos'],
]

/** The icon name (without prefix) of a Linux distribution or WSL name. */
export function distributionIconName(name: string): string {
  const text = name.toLowerCase().replace(/[^a-z0-9]/g, '')
  if (text === 'wsl' || text === 'wsllocalhost') return 'wsl'
  return DISTRIBUTION_KEYS.find(([key]) => text.includes(key))?.[1] ?? 'linux'
}

/** The full name for CatppuccinIcon's `name`: prefixed unless it already is. */
export function catppuccinIconName(name: string): string {
  return name.startsWith(ICON_PREFIX) ? name : ICON_PREFIX + name
}
