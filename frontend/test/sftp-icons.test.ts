import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, provide } from 'vue'
import catppuccin from '@iconify-json/catppuccin/icons.json'
import SftpBreadcrumbBar from '../app/components/browser/pane/SftpBreadcrumbBar.vue'
import SftpContextMenu from '../app/components/browser/SftpContextMenu.vue'
import SftpFilePane from '../app/components/browser/pane/SftpFilePane.vue'
import { BROWSER_PANES, type PaneActions, type PaneView } from '../app/composables/browser/usePaneContext'
import { ADDED_ICONS, withAddedIcons } from '../app/icons/addedIcons'
import {
  catppuccinIconName, distributionIconName, EXACT_NAME_ICONS, EXTENSION_ICONS, fileIconName, FOLDER_NAME_ICONS,
} from '../app/icons/fileIcons'
import { mountedParts } from './mount-part'

const parts = mountedParts()
afterEach(() => parts.unmountAll())
const registered = withAddedIcons(catppuccin as never).icons

describe('file icons', () => {
  it.each<[string, boolean, boolean, string]>([
    ['Dockerfile', false, false, 'docker'],
    ['Dockerfile.dev', false, false, 'file'],
    ['types.d.ts', false, false, 'typescript-def'],
    ['app.ts', false, false, 'typescript'],
    ['backup.tar.xz', false, false, 'zip'],
    ['backup.tar.gz', false, false, 'zip'],
    ['.bashrc', false, false, 'file'],
    ['README.md', false, false, 'markdown'],
    ['package.json', false, false, 'package-json'],
    ['  Makefile ', false, false, 'makefile'],
    ['photo.JPEG', false, false, 'image'],
    ['trailing.', false, false, 'file'],
    ['noextension', false, false, 'file'],
    ['Src', true, false, 'folder-src'],
    ['Src', true, true, 'folder-src-open'],
    ['..', true, false, 'folder'],
    ['random', true, true, 'folder-open'],
    ['src', false, false, 'file'],
  ])('%j (folder %s, open %s) shows %s', (name, isDir, isOpen, icon) => {
    expect(fileIconName(name, isDir, isOpen)).toBe(`catppuccin:${icon}`)
  })

  it('has the tables of the given sizes', () => {
    expect(EXACT_NAME_ICONS.size).toBe(39)
    expect(FOLDER_NAME_ICONS.size).toBe(45)
  })

  it('names only icons the registered collection holds, open folders included', () => {
    const registered = withAddedIcons(catppuccin as never).icons
    const names = new Set([
      ...EXACT_NAME_ICONS.values(), ...EXTENSION_ICONS.values(), 'typescript-def', 'zip', 'file', 'folder', 'folder-open',
      ...[...FOLDER_NAME_ICONS.values()].flatMap((icon) => [icon, `${icon}-open`]),
    ])
    expect([...names].filter((name) => !(name in registered))).toEqual([])
  })

  it('registers the program\'s additions beside the set, globe and remote copied from its web icon', () => {
    const registered = withAddedIcons(catppuccin as never).icons
    expect(Object.keys(ADDED_ICONS)).toHaveLength(47)
    for (const name of [...Object.keys(ADDED_ICONS), 'globe', 'remote']) expect(registered[name], name).toBeDefined()
    expect(registered.globe).toBe((catppuccin as never as { icons: Record<string, unknown> }).icons.http)
  })

  it.each([
    ['folder', 'catppuccin:folder'],
    ['catppuccin:folder', 'catppuccin:folder'],
  ])('CatppuccinIcon draws %s as %s', (name, full) => {
    expect(catppuccinIconName(name)).toBe(full)
  })
})

describe('distribution icons', () => {
  it.each([
    ['Ubuntu-24.04', 'ubuntu'],
    ['archlinux', 'arch'],
    ['Debian', 'debian'],
    ['openSUSE-Tumbleweed', 'opensuse'],
    ['NixOS', 'nixos'],
    ['RHEL9', 'redhat'],
    ['Pop!_OS', 'popos'],
    ['wsl.localhost', 'wsl'],
    ['WSL', 'wsl'],
    ['', 'linux'],
    ['Slackware', 'linux'],
  ])('%j shows %s', (name, icon) => {
    expect(distributionIconName(name)).toBe(icon)
  })
})

describe('drawing the icons', () => {
  it('draws a file icon and an added icon once the set is registered', async () => {
    const { registerCatppuccinIcons, iconsReady } = await import('../app/icons/registry')
    const FileIcon = (await import('../app/components/icons/FileIcon.vue')).default
    const CatppuccinIcon = (await import('../app/components/icons/CatppuccinIcon.vue')).default
    const { mountPart } = await import('./mount-part')
    await registerCatppuccinIcons()
    expect(iconsReady.value).toBe(true)
    const file = mountPart(FileIcon, { name: 'main.rs', size: 20 }, [])
    const added = mountPart(CatppuccinIcon, { name: 'server' }, [])
    await file.settle()
    const svg = file.query('svg')
    expect(file.query('[data-icon]')!.getAttribute('data-icon')).toBe('catppuccin:rust')
    expect(svg?.getAttribute('width')).toBe('20')
    expect(added.query('svg path')).not.toBeNull()
    file.unmount()
    added.unmount()
  })
})

describe('the file browser\'s tool icons', () => {
  // Drawn by the registered icon set, these show on a system without an emoji font too.
  const iconOf = (element: Element | null) => element?.querySelector<HTMLElement>('.catppuccin-icon')?.dataset.icon ?? null
  /** The text an element draws with a font: everything outside its icon. */
  const fontText = (element: Element) => [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent).join('').trim()
  const entry = { name: 'a.txt', path: '/srv/a.txt', is_dir: false, is_symlink: false, size: 1, modified: 0, permissions: 0o644 }
  /** A right pane on its own, showing `shown` over a browser's context that does nothing. */
  const paneShowing = (shown: Partial<PaneView>) => defineComponent({
    setup() {
      const view: PaneView = {
        kind: 'remote', isLeftPane: false, sources: [], currentSource: '', active: false, hasSession: true, sessionTools: true,
        offerReconnect: true, sourceLabel: '', entries: [], totalCount: 0, selectedPaths: new Set(), sortBy: 'name', sortOrder: 'asc',
        showFilter: false, searchQuery: '', showHiddenFiles: false, canNavigateUp: false, canNavigateBack: false, canNavigateForward: false,
        isParentSelected: false, currentPath: '/', isLoading: false, isRefreshing: false, error: null, compareDisabled: false,
        isComparing: false, hideIdenticalFiles: false, comparisonMap: null, bookmarks: [], gitStatus: null, fontFamily: '', fontSize: 12,
        density: 'normal', isSynchronized: false, rowStyle: () => null, gitBadge: () => null, dirSize: () => undefined,
        ...shown,
      }
      const actions = new Proxy({}, { get: () => () => {} }) as PaneActions
      provide(BROWSER_PANES, (pane) => ({ pane, view, actions }))
      return () => h(SftpFilePane, { pane: 'remote' })
    },
  })

  it.each<[string, string]>([
    ['Delete 1 selected item(s) from server (F8 / Delete)', 'trash'],
    ['Compare with Local Directory (Ctrl+Shift+C)', 'compare'],
    ['Turn ON Synchronized Browsing (Lockstep Navigation)', 'sync'],
    ['Filter remote files (Ctrl+F)', 'search'],
    ['Refresh (F5)', 'refresh'],
    ['Show hidden dotfiles (.env, .git, etc.)', 'eye'],
    ['New File', 'new-file'],
    ['New Directory', 'new-folder'],
    ['Bookmark this remote folder', 'bookmark'],
    ['Edit path directly (Ctrl+L or double-click)', 'rename'],
    ['Copy full path', 'copy'],
  ])('the button "%s" shows the icon %s and no character', async (title, icon) => {
    const pane = parts.mount(paneShowing({
      kind: 'remote', sourceLabel: 'ann@host', entries: [entry], totalCount: 1, selectedPaths: new Set([entry.path]),
      sortBy: 'name', sortOrder: 'asc', currentPath: '/srv',
    }), {}, [])
    await pane.settle()
    const button = pane.queryAll('button').find((b) => b.title === title)!
    expect(button, title).toBeDefined()
    expect(iconOf(button)).toBe(`catppuccin:${icon}`)
    expect(fontText(button)).toBe('')
    expect(registered[icon]).toBeDefined()
  })

  it.each<[string, 'local' | 'remote', string]>([
    ['/home/ann', 'local', 'laptop'],
    ['/srv', 'remote', 'server'],
    ['//wsl.localhost/Ubuntu-24.04/home', 'local', 'ubuntu'],
    ['//wsl$', 'local', 'wsl'],
  ])('the path bar marks %s (%s) with the icon %s', async (path, pane, icon) => {
    const bar = parts.mount(SftpBreadcrumbBar, { path, pane }, [])
    await bar.settle()
    const marker = bar.query('.location-icon')!
    expect(iconOf(marker)).toBe(`catppuccin:${icon}`)
    expect(fontText(marker)).toBe('')
  })

  it.each<['local' | 'remote', string]>([['local', 'laptop'], ['remote', 'server']])('the %s context menu is headed by the icon %s', async (pane, icon) => {
    const menu = parts.mount(SftpContextMenu, {
      show: true, x: 0, y: 0, pane, sessionId: 's1', leftSessionId: null, isLeftPaneRemote: false, selectedLocalFiles: [],
      selectedRemoteFiles: [], localBookmarks: [], remoteBookmarks: [], currentLocalPath: '/home/ann', currentRemotePath: '/srv',
      isComparing: false, clipboardCount: 0, canPaste: false, canTransfer: false,
    }, ['close', 'action'])
    await menu.settle()
    expect(iconOf(menu.query('.sftp-context-menu'))).toBe(`catppuccin:${icon}`)
  })
})
