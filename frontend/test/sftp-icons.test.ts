import { describe, expect, it } from 'vitest'
import catppuccin from '@iconify-json/catppuccin/icons.json'
import { ADDED_ICONS, withAddedIcons } from '../app/icons/addedIcons'
import {
  catppuccinIconName, distributionIconName, EXACT_NAME_ICONS, EXTENSION_ICONS, fileIconName, FOLDER_NAME_ICONS,
} from '../app/icons/fileIcons'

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
