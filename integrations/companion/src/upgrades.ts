// Buttons made with 1.0.0 had the generic stop on a held key's release, which stopped a move
// another key or source still held. On a button that also starts a hold, that stop becomes the
// release of that key's own hold; a button that only stops keeps its stop.
import type { CompanionMigrationAction, CompanionStaticUpgradeScript } from '@companion-module/base'
import type { Config, Secrets } from './config.js'

const kReleaseOf: Record<string, { starts: string; release: string }> = {
	stop: { starts: 'move', release: 'move_release' },
	lens_stop: { starts: 'lens', release: 'lens_release' },
}

export const releaseHeldKeys: CompanionStaticUpgradeScript<Config, Secrets> = (_context, props) => {
	const starts = new Map<string, Set<string>>()
	for (const action of props.actions) {
		const ids = starts.get(action.controlId) ?? new Set<string>()
		ids.add(action.actionId)
		starts.set(action.controlId, ids)
	}
	const updatedActions: CompanionMigrationAction[] = []
	for (const action of props.actions) {
		const change = kReleaseOf[action.actionId]
		if (change && starts.get(action.controlId)?.has(change.starts)) {
			action.actionId = change.release
			action.options = {}
			updatedActions.push(action)
		}
	}
	return { updatedConfig: null, updatedActions, updatedFeedbacks: [] }
}

export const UpgradeScripts: CompanionStaticUpgradeScript<Config, Secrets>[] = [releaseHeldKeys]
